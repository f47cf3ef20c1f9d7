"""Requests on several threads at once: each gets its own right answer."""
import concurrent.futures
import tempfile
import unittest
from pathlib import Path

import plyx


class Threads(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        # Big enough that a load takes a while on its thread, with date-times
        # and repeated keys for the conversion.
        lines = []
        for i in range(2000):
            lines += [f"[[items]]", f'name = "item-{i}"', f"id = {i}", "when = 2024-01-02T03:04:05+01:00",
                      'path = "${root}/' + str(i) + '"']
        self.base = Path(self.dir.name, "base.toml")
        self.base.write_text('root = "/srv"\n' + "\n".join(lines) + "\n")

    def one(self, n):
        """A load whose answer depends on n, checked on its thread."""
        doc = plyx.load(self.base, set=[f"root=/r{n}", f"n={n}"], interpolate=True, env={"N": str(n)})
        assert doc["n"] == n, doc["n"]
        assert doc["items"][1999]["path"] == f"/r{n}/1999"
        assert doc["items"][7]["when"].utcoffset().seconds == 3600
        text = plyx.dumps({"n": n, "items": doc["items"][:3]}, "toml")
        assert plyx.loads(text, "toml")["n"] == n
        # Failures on threads are their own too.
        try:
            plyx.loads("x = ${env:N}", "toml")
        except plyx.ParseError:
            pass
        else:
            raise AssertionError("a TOML value cannot be a bare ${...}")
        return n

    def test_loads_at_once(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(self.one, range(48)))
        self.assertEqual(results, list(range(48)))

    def test_errors_at_once(self):
        def failing(n):
            with self.assertRaises(plyx.ReadError) as caught:
                plyx.load([self.base, f"missing-{n}.json"])
            return str(caught.exception)
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            texts = list(pool.map(failing, range(32)))
        self.assertEqual(texts, [f"reading `missing-{n}.json`\n  caused by: No such file or directory (os error 2)"
                                 for n in range(32)])

    def test_one_traced_document_asked_at_once(self):
        # origin() and origins() run without the GIL over the same document.
        traced = plyx.load(self.base, set=["root=/r"], interpolate=True, origins=True)
        paths = [f"items[{i}].path" for i in range(0, 2000, 41)]
        expected = [traced.origin(path) for path in paths]
        listed = list(traced.origins())

        def ask(n):
            if n % 4 == 0:
                return list(traced.origins()) == listed
            return [traced.origin(path) for path in paths] == expected
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            self.assertTrue(all(pool.map(ask, range(32))))
        self.assertEqual(expected[1].references[0].target.layer, traced.layers[1])


if __name__ == "__main__":
    unittest.main()
