"""Errors: their classes and kinds, locations and causes, their text as the
library renders it with the module's own hints, and the environment that
${env:NAME} reads."""
import os
import pickle
import tempfile
import unittest
from pathlib import Path

import plyx
from _support import run_program

LAYERS = {
    "a.json": '{"a": 1, "s": "text", "arr": [1]}',
    "broken.json": '{\n  "a": 1,\n  "b": 2,\n}',
    "broken.toml": "a = 1\nb = = 2\n",
    "list.json": "[1, 2]",
    "b.json": '{"a": "one"}',
    "cycle.json": '{"x": "${y}", "y": "${x}"}',
    "refs.json": '{"u": "${missing}", "e": "${env:NOPE}", "bad": "${"}',
    "app.yaml": "a: 1",
    "latin1.json": b'{"a": "caf\xe9"}',
}


class ErrorsInALayerDirectory(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.cwd = os.getcwd()
        os.chdir(self.dir.name)
        self.addCleanup(os.chdir, self.cwd)
        for name, text in LAYERS.items():
            data = text if isinstance(text, bytes) else text.encode()
            Path(name).write_bytes(data)
        Path("conf.d").mkdir()

    def raised(self, call):
        with self.assertRaises(plyx.Error) as caught:
            call()
        return caught.exception


class KindsClassesAndText(ErrorsInALayerDirectory):
    # (what is done, class, kind, str(error)); the program's own command
    # line for the same failure where there is one, to compare with.
    CASES = [
        (lambda: plyx.load(["a.json", "missing.json"]), plyx.ReadError, "FileNotFound",
         "reading `missing.json`\n  caused by: No such file or directory (os error 2)",
         ["a.json", "missing.json"]),
        (lambda: plyx.load("latin1.json"), plyx.ReadError, "NotUtf8",
         "reading `latin1.json`\n  caused by: stream did not contain valid UTF-8", ["latin1.json"]),
        (lambda: plyx.load("broken.json"), plyx.ParseError, "Syntax",
         "broken.json: invalid JSON\n  caused by: trailing comma before `}`: JSON allows none at line 3 column 9",
         ["broken.json"]),
        (lambda: plyx.load(["list.json"]), plyx.ParseError, "NotAnObject", None, ["list.json"]),
        (lambda: plyx.load(["a.json", "b.json"], strict=True), plyx.MergeError, "TypeConflict",
         "type conflict at `a`: number would be replaced by string", ["a.json", "b.json", "--strict"]),
        (lambda: plyx.load("cycle.json", interpolate=True), plyx.InterpolationError, "InterpCycle", None,
         ["cycle.json", "--interpolate"]),
        (lambda: plyx.load([], set=["k" + ".k" * 127 + "=1"]), plyx.PathError, "PathSyntax", None,
         ["--set", "k" + ".k" * 127 + "=1"]),
        # Hints that the module words for Python, and the program for its command line.
        (lambda: plyx.load("conf.d"), plyx.ReadError, "Directory",
         "`conf.d` is a directory; plyx takes files as layers\n"
         "help: pass its files as layers, such as sorted(glob.glob('conf.d/*.toml'))", None),
        (lambda: plyx.load("app.yaml"), plyx.ReadError, "UnknownExtension",
         "cannot infer a format from `app.yaml`: pass input_format='json' or input_format='toml'", None),
        (lambda: plyx.load("-"), plyx.ReadError, "StdinNeedsFormat",
         "`-` reads stdin, which has no extension: pass input_format='json' or input_format='toml'", None),
        (lambda: plyx.load([], set="servers[0].host=x"), plyx.PathError, "IndexInKeyPath",
         "`servers[0].host` contains an array index; merge paths take keys only\n"
         "help: set= takes KEY.PATH=VALUE; an index like servers[0] can be read\n"
         "      by a ${...} reference but never written \u2014 put the value in a file instead", None),
        (lambda: plyx.load("refs.json", interpolate=True, env={}), plyx.InterpolationError, "InterpProblems",
         None, None),
        (lambda: plyx.load([], set=["a=1", "port"]), plyx.PathError, "PathSyntax",
         "invalid set entry 'port': expected KEY.PATH=VALUE", None),
        # Reads by path.
        (lambda: plyx.get("a.json", "nope.deeper"), plyx.NotFoundError, "NotFound", "no value at `nope.deeper`",
         None),
        (lambda: plyx.get("a.json", "s.x"), plyx.PathError, "WrongKind",
         "expected an object at `s`, found a string", None),
        (lambda: plyx.get("a.json", "a..b"), plyx.PathError, "PathSyntax", "empty segment in path `a..b`", None),
        # Origins by path fail as reads by path do.
        (lambda: plyx.load("a.json", origins=True).origin("nope"), plyx.NotFoundError, "NotFound",
         "no value at `nope`", None),
        (lambda: plyx.load("a.json", origins=True).origin("arr[0].x"), plyx.PathError, "WrongKind",
         "expected an object at `arr[0]`, found an integer", None),
        (lambda: plyx.loads("{}", "json", origins=True).origin("a["), plyx.PathError, "PathSyntax",
         "malformed index in path `a[`", None),
    ]

    def test_table(self):
        for call, cls, kind, text, argv in self.CASES:
            with self.subTest(kind=kind, text=text):
                error = self.raised(call)
                self.assertIs(type(error), cls)
                self.assertEqual(error.kind, kind)
                if text is not None:
                    self.assertEqual(str(error), text)
                self.assertEqual(str(error), error.message + error.hint + "".join(
                    "\n  caused by: " + c.message + c.hint for c in error.causes))
                if argv is not None:
                    # Where neither side rewords the hint, the program prints
                    # exactly "error: " and the same text.
                    _, stderr, status = run_program(argv, self.dir.name)
                    self.assertEqual(status, 1)
                    self.assertEqual(stderr, f"error: {error}\n")

    def test_interpolation_problems_are_reported_at_once(self):
        error = self.raised(lambda: plyx.load("refs.json", interpolate=True, env={}))
        # One error lists every problem of every kind, each under its heading.
        for line in ("invalid reference", "  --> bad: unterminated `${` at offset 0", "unresolved reference",
                     "  --> u: `missing`", "  --> e: `env:NOPE`"):
            self.assertIn(line, error.message.splitlines())
        self.assertTrue(error.hint.endswith("\nhelp: leave interpolate off to pass `${...}` through untouched"))

    def test_location_and_causes(self):
        error = self.raised(lambda: plyx.load(["a.json", "broken.toml"]))
        self.assertEqual(error.location, plyx.Location("broken.toml", 2, 5))
        self.assertEqual(error.location.line, 2)
        self.assertEqual(error.message, "broken.toml: invalid TOML")
        [cause] = error.causes
        self.assertIs(cause, error.cause)
        self.assertIs(type(cause), plyx.ParseError)
        self.assertIsNone(cause.cause)
        self.assertEqual(str(error), error.message + "\n  caused by: " + str(cause))
        self.assertIsNone(self.raised(lambda: plyx.load("missing.json")).location)

    def test_loads_names_its_text(self):
        error = self.raised(lambda: plyx.loads("a = ", "toml", name="settings"))
        self.assertEqual(error.location.source, "settings")
        self.assertTrue(str(error).startswith("settings: invalid TOML"))
        error = self.raised(lambda: plyx.loads(b'{"a": "\xff"}', "json"))
        self.assertEqual(str(error), "reading `<string>`\n  caused by: stream did not contain valid UTF-8")

    def test_file_names_that_are_not_utf8(self):
        # Their bytes come back as os.fsdecode gives them.
        error = self.raised(lambda: plyx.load(b"caf\xe9.json"))
        self.assertEqual(str(error), "reading `caf\udce9.json`\n  caused by: No such file or directory (os error 2)")
        self.assertEqual(os.fsencode(error.message), b"reading `caf\xe9.json`")

    def test_builtin_bases(self):
        self.assertIsInstance(self.raised(lambda: plyx.get("a.json", "zz")), LookupError)
        self.assertIsInstance(self.raised(lambda: plyx.dumps({"a": object()})), TypeError)
        self.assertIsInstance(self.raised(lambda: plyx.dumps({"a": 2**64})), ValueError)
        self.assertIsInstance(self.raised(lambda: plyx.load("a.json", origins=True).origin("zz")), LookupError)

    def test_pickles_whole(self):
        error = self.raised(lambda: plyx.load(["a.json", "broken.toml"]))
        again = pickle.loads(pickle.dumps(error))
        self.assertIs(type(again), plyx.ParseError)
        self.assertEqual((str(again), again.kind, again.location, again.hint, str(again.cause)),
                         (str(error), error.kind, error.location, error.hint, str(error.cause)))

    def test_arguments_of_the_wrong_type_are_pythons_errors(self):
        with self.assertRaisesRegex(ValueError, "input_format must be 'json' or 'toml' or None, not 'yaml'"):
            plyx.load("a.json", input_format="yaml")
        with self.assertRaisesRegex(TypeError, "input_format must be 'json' or 'toml' or None, not int"):
            plyx.load("a.json", input_format=1)
        with self.assertRaisesRegex(TypeError, "format must be 'json' or 'toml', not bytes"):
            plyx.loads("{}", b"json")
        for env in (5, "A=1", [("A",)], [1]):
            with self.subTest(env=env), self.assertRaisesRegex(
                    TypeError, r"env must be a mapping of str to str or an iterable of \(name, value\) pairs, not "):
                plyx.load("a.json", env=env)
        with self.assertRaisesRegex(TypeError, "set takes str expressions, not int"):
            plyx.load("a.json", set=[1])
        with self.assertRaisesRegex(TypeError, "env must map str to str, not str to int"):
            plyx.load("a.json", env={"A": 1})
        with self.assertRaisesRegex(ValueError, "embedded null byte"):
            plyx.load("a\0.json")


class Environment(ErrorsInALayerDirectory):
    def setUp(self):
        super().setUp()
        Path("env.json").write_text('{"port": "${env:PLYX_TEST_PORT}", "url": "http://h:${env:PLYX_TEST_PORT}/"}')

    def test_mapping_replaces_the_process_environment(self):
        os.environ["PLYX_TEST_PORT"] = "1111"
        self.addCleanup(os.environ.pop, "PLYX_TEST_PORT")
        self.assertEqual(plyx.load("env.json", interpolate=True, env={"PLYX_TEST_PORT": "2222"}),
                         {"port": 2222, "url": "http://h:2222/"})
        self.assertEqual(plyx.load("env.json", interpolate=True), {"port": 1111, "url": "http://h:1111/"})
        error = self.raised(lambda: plyx.load("env.json", interpolate=True, env={}))
        self.assertEqual(error.kind, "InterpProblems")

    def test_values_are_typed_like_overrides(self):
        cases = [("8080", 8080), ("true", True), ("[1, 2]", [1, 2]), ("null", None), ("007", "007"),
                 ('"quoted"', "quoted"), ("x y", "x y")]
        for raw, typed in cases:
            with self.subTest(raw):
                doc = plyx.load("env.json", interpolate=True, env={"PLYX_TEST_PORT": raw})
                self.assertEqual(doc["port"], typed)

    def test_not_utf8_is_unset(self):
        # os.environ holds bytes that are not UTF-8 as lone surrogates.
        error = self.raised(lambda: plyx.load("env.json", interpolate=True, env={"PLYX_TEST_PORT": "\udcff"}))
        self.assertIn("`env:PLYX_TEST_PORT`", str(error))

    def test_any_mapping_or_pairs(self):
        class Vars(dict):
            pass
        import types
        pairs = [("PLYX_TEST_PORT", "1")]
        for env in (Vars(PLYX_TEST_PORT="1"), types.MappingProxyType({"PLYX_TEST_PORT": "1"}), pairs,
                    tuple(pairs), iter(pairs), (x for x in pairs)):
            with self.subTest(env=type(env).__name__):
                self.assertEqual(plyx.load("env.json", interpolate=True, env=env)["port"], 1)
        with self.assertRaisesRegex(TypeError, "env must map str to str, not str to int"):
            plyx.load("env.json", interpolate=True, env=[("PLYX_TEST_PORT", 1)])


if __name__ == "__main__":
    unittest.main()
