"""load, loads and get: what they take and what they give back."""
import contextlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import plyx
from _support import EXAMPLES, SOURCE_DIR, DocumentCase

BASE = EXAMPLES / "base.json"
PRODUCTION = EXAMPLES / "production.json"


class Paths(DocumentCase):
    def test_every_form_of_path_reads_the_same_layers(self):
        expected = plyx.load([str(BASE), str(PRODUCTION)])
        self.assertEqual(expected["service"], {"name": "orders-api", "port": 8080, "workers": 16, "debug": False})
        forms = [
            [BASE, PRODUCTION],                                  # os.PathLike
            (os.fsencode(BASE), os.fsencode(PRODUCTION)),        # bytes, in a tuple
            (p for p in (str(BASE), str(PRODUCTION))),           # any iterable
        ]
        for paths in forms:
            with self.subTest(paths=paths):
                self.assertSameDocument(plyx.load(paths), expected)

    def test_one_path_is_one_layer(self):
        # Not a sequence of one-letter paths.
        for path in (str(BASE), BASE, os.fsencode(BASE)):
            self.assertSameDocument(plyx.load(path), plyx.load([BASE]))

    def test_no_layers_is_an_empty_document(self):
        self.assertEqual(plyx.load([]), {})
        self.assertEqual(plyx.load([], set=["a.b=1"]), {"a": {"b": 1}})

    def test_mixed_formats_merge(self):
        doc = plyx.load([EXAMPLES / "base.toml", PRODUCTION])
        self.assertEqual(doc["service"]["workers"], 16)

    def test_input_format_is_every_layers_format(self):
        with tempfile.TemporaryDirectory() as d:
            conf = pathlib.Path(d, "app.conf")
            conf.write_text('{"a": 1}')
            self.assertEqual(plyx.load(conf, input_format="json"), {"a": 1})
            with self.assertRaises(plyx.ParseError):
                plyx.load(conf, input_format="toml")

    def test_dash_reads_standard_input(self):
        saved = os.dup(0)
        try:
            with tempfile.TemporaryFile() as stdin:
                stdin.write(b'{"service": {"port": 1}}')
                stdin.seek(0)
                os.dup2(stdin.fileno(), 0)
                doc = plyx.load([BASE, "-"], input_format="json")
        finally:
            os.dup2(saved, 0)
            os.close(saved)
        self.assertEqual(doc["service"]["port"], 1)
        self.assertEqual(doc["service"]["name"], "orders-api")


class Options(DocumentCase):
    def test_overrides(self):
        doc = plyx.load(BASE, set=["service.port=9090", "service.tags=[1]", "log.level=warn"])
        self.assertEqual(doc["service"]["port"], 9090)
        self.assertEqual(doc["service"]["tags"], [1])
        self.assertEqual(doc["log"]["level"], "warn")
        self.assertEqual(plyx.load(BASE, set="service.port=1")["service"]["port"], 1)

    def test_shallow_and_strict(self):
        self.assertEqual(plyx.load(BASE, set=["database.host=x"], shallow=True)["database"], {"host": "x"})
        with self.assertRaises(plyx.MergeError):
            plyx.load(BASE, set=["database=none"], strict=True)

    def test_interpolation_is_off_unless_asked(self):
        paths = EXAMPLES / "paths.toml"
        self.assertEqual(plyx.load(paths)["data_dir"], "${root}/data")
        doc = plyx.load(paths, interpolate=True, env={"PORT": "9090"})
        self.assertEqual((doc["data_dir"], doc["port"], doc["primary"]),
                         ("/srv/orders/data", 9090, "db-1.internal:5432"))

    def test_loads(self):
        self.assertEqual(plyx.loads('a = 1\n[b]\nc = "${a}"\n', "toml", set=["d=2"], interpolate=True),
                         {"a": 1, "b": {"c": 1}, "d": 2})
        self.assertEqual(plyx.loads(b'{"a": "\xc3\xa9"}', "json"), {"a": "\u00e9"})
        with self.assertRaisesRegex(ValueError, "format must be 'json' or 'toml', not 'JSON'"):
            plyx.loads("{}", "JSON")


class Get(unittest.TestCase):
    def test_values_by_path(self):
        layers = [BASE, PRODUCTION]
        self.assertEqual(plyx.get(layers, "service.port"), 8080)
        self.assertEqual(plyx.get(layers, "features[2]"), "gift-cards")
        self.assertEqual(plyx.get(layers, "database.pool"), {"min": 1, "max": 50})
        self.assertEqual(plyx.get(layers, "service.port", set=["service.port=1"]), 1)

    def test_default_only_when_absent(self):
        self.assertEqual(plyx.get(BASE, "service.missing", default=None), None)
        self.assertEqual(plyx.get(BASE, "features[9]", default=[]), [])
        with self.assertRaises(plyx.NotFoundError):
            plyx.get(BASE, "service.missing")
        # Through a string: not absent, a path that does not fit.
        with self.assertRaises(plyx.PathError):
            plyx.get(BASE, "service.name.first", default=None)


class Import(unittest.TestCase):
    def test_imports_nothing_slow(self):
        # typing, dataclasses and collections were most of `import plyx`'s time.
        code = "import sys; before = set(sys.modules); import plyx; print(*sorted(set(sys.modules) - before))"
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        loaded = set(done.stdout.split())
        self.assertIn("plyx._plyx", loaded)
        self.assertEqual(loaded & {"typing", "dataclasses", "collections", "inspect", "re"}, set())


class ReadmeExample(unittest.TestCase):
    def test_prints_what_the_readme_shows(self):
        # Each example of the section, run in examples/ in the same
        # namespace (a later one uses the first one's import).
        readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
        start = readme.index("\n## Python\n")
        section = readme[start:readme.index("\n## ", start + 1)]
        examples = re.findall(r"```python\n(.*?)```\n\n```text\n(.*?)```", section, re.S)
        self.assertEqual(len(examples), 2)
        namespace = {}
        for code, shown in examples:
            with self.subTest(code=code.splitlines()[0]), tempfile.TemporaryDirectory() as d:
                shutil.copytree(EXAMPLES, d, dirs_exist_ok=True)
                cwd = os.getcwd()
                os.chdir(d)
                try:
                    printed = io.StringIO()
                    with contextlib.redirect_stdout(printed):
                        exec(compile(code, "README.md", "exec"), namespace)
                finally:
                    os.chdir(cwd)
                self.assertEqual(printed.getvalue(), shown)


if __name__ == "__main__":
    unittest.main()
