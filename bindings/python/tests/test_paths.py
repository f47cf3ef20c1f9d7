"""Keys that hold dots: every path the program and the module show (the
program's --origins, --explain and errors, the module's origins()) reads
back through --get and plyx.get to the value it names."""
import json
import re
import tempfile
import unittest
from pathlib import Path

import plyx
from _support import run_program

# Editor settings, version maps and host names, as real files hold them.
SETTINGS = """\
{
  "editor.tabSize": 4,
  "editor.rulers": [80, 120],
  "[python]": {"editor.formatOnSave": true, "files.exclude": {"**/*.pyc": true}},
  "files.associations": {"*.h": "cpp", "Makefile.*": "makefile"},
  "versions": {"v1.2": {"date": "2026-01-02", "tags": ["lts"]}, "v1.10": {"date": "2026-06-01"}},
  "hosts": {"db.internal": {"port": 5432}, "cache.internal:6379": {"weight": 2.5}},
  "odd": {"": "empty", "say \\"hi\\"": "quoted", "back\\\\slash.": null}
}
"""
LOCAL = """\
{
  "editor.tabSize": 2,
  "versions": {"v1.2": {"tags": ["lts", "security"]}},
  "hosts": {"db.internal": {"port": "5433"}}
}
"""


def path_of(pointer, document):
    """A JSON Pointer of --origins as a path in the quoted form, each step
    told apart by what the document holds there."""
    path, value = "", document
    for step in pointer.split("/")[1:]:
        step = step.replace("~1", "/").replace("~0", "~")
        if isinstance(value, list):
            path += f"[{step}]"
            value = value[int(step)]
            continue
        if step == "" or any(c in step for c in ".[]"):
            path += '["' + step.replace("\\", "\\\\").replace('"', '\\"') + '"]'
        else:
            path += ("." if path else "") + step
        value = value[step]
    return path, value


class PathsReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.cwd = Path(cls.dir.name)
        (cls.cwd / "settings.json").write_text(SETTINGS)
        (cls.cwd / "local.json").write_text(LOCAL)
        cls.files = [str(cls.cwd / "settings.json"), str(cls.cwd / "local.json")]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def program(self, *args):
        out, err, status = run_program(["settings.json", "local.json", *args], self.cwd)
        self.assertEqual(status, 0, err)
        return out

    def get(self, path, value):
        """Whether --get prints `value` at `path`: a string raw, anything
        else as JSON."""
        out, err, status = run_program(["settings.json", "local.json", "--get", path, "-f", "json", "--compact"],
                                       self.cwd)
        self.assertEqual(status, 0, f"--get {path}: {err}")
        self.assertEqual(out[:-1] if isinstance(value, str) else json.loads(out), value, f"--get {path}")

    def test_origins_paths_read_back_through_get_and_the_module(self):
        document = json.loads(self.program("-f", "json"))
        origins = json.loads(self.program("--origins"))
        paths = []
        for entry in origins["values"][1:]:  # the root has no path to read
            path, value = path_of(entry["path"], document)
            paths.append(path)
            with self.subTest(path=path):
                self.get(path, value)
                self.assertEqual(plyx.get(self.files, path), value)
        self.assertIn('["editor.tabSize"]', paths)
        self.assertIn('odd.say "hi"', paths)  # a quote alone needs no quoting
        self.assertIn('odd[""]', paths)
        self.assertIn('odd["back\\\\slash."]', paths)
        # The module names every value as the program's walk does here.
        traced = plyx.load(self.files, origins=True)
        self.assertEqual([path for path, _ in traced.origins() if path], paths)
        for path, origin in traced.origins():
            if path:
                with self.subTest(origin=path):
                    self.assertEqual(traced.origin(path).place, origin.place)

    def test_explain_shows_paths_that_read_back(self):
        for path in ['["editor.tabSize"]', 'hosts["db.internal"].port', '["[python]"]["files.exclude"]']:
            with self.subTest(path=path):
                out = self.program("--explain", path)
                shown = out.split(" = ", 1)[0]
                self.assertEqual(shown, path)
                self.assertEqual(run_program(["settings.json", "local.json", "--get", shown], self.cwd)[2], 0)

    def test_error_paths_read_back(self):
        # A strict merge names the conflict; TOML output names the null.
        runs = [(["--strict"], r"type conflict at `([^`]*)`", 5432),
                (["-f", "toml"], r"--> (.*)", None)]
        for args, pattern, value in runs:
            with self.subTest(args=args):
                out, err, status = run_program(["settings.json", *args], self.cwd) if value is None else \
                    run_program(["settings.json", "local.json", *args], self.cwd)
                self.assertEqual(status, 1)
                path = re.search(pattern, err).group(1)
                out, err, status = run_program(["settings.json", "--get", path, "-f", "json"], self.cwd)
                self.assertEqual((json.loads(out), status), (value, 0), err)


if __name__ == "__main__":
    unittest.main()
