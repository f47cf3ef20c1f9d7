"""load(..., schema=...): the merged document checked against a JSON Schema,
each violation on the SchemaError as data, at the layer that set it."""
import os
import pickle
import tempfile
import unittest
from pathlib import Path

import plyx

DEFAULTS = """\
[service]
name = "Orders"
port = 8080
level = "info"
"""
PRODUCTION = '{"service": {"level": "verbose"}}\n'
SCHEMA = """\
{
  "type": "object",
  "properties": {
    "service": {
      "type": "object",
      "required": ["name", "owner"],
      "properties": {
        "name": {"type": "string", "pattern": "^[a-z]+$"},
        "port": {"type": "integer", "maximum": 65535},
        "level": {"enum": ["debug", "info", "warn"]}
      }
    }
  }
}
"""


class SchemaTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = Path(self._dir.name)
        for name, text in {"defaults.toml": DEFAULTS, "production.json": PRODUCTION, "schema.json": SCHEMA}.items():
            (self.dir / name).write_text(text)
        self.files = [self.dir / "defaults.toml", self.dir / "production.json"]
        self.schema = self.dir / "schema.json"

    def tearDown(self):
        self._dir.cleanup()

    def test_each_violation_names_its_layer_and_keyword(self):
        with self.assertRaises(plyx.SchemaError) as caught:
            plyx.load(self.files, set=["service.port=70000"], schema=self.schema)
        error = caught.exception
        self.assertIsInstance(error, plyx.Error)
        self.assertTrue(str(error).startswith(f"the document does not match the schema {self.schema} (4 violations)"))
        rows = [(v.path, v.value, v.keyword, v.origin.place.layer.name, v.origin.place.line, v.schema_place.line,
                 v.message) for v in error.violations]
        self.assertEqual(rows, [
            ("service", "{3 keys}", "required", str(self.files[0]), 1, 6, 'required key "owner" is missing'),
            ("service.name", '"Orders"', "pattern", str(self.files[0]), 2, 8, "expected a string matching ^[a-z]+$"),
            ("service.port", "70000", "maximum", "service.port=70000", 1, 9, "expected at most 65535"),
            ("service.level", '"verbose"', "enum", str(self.files[1]), 1, 10,
             'expected one of "debug", "info", "warn"'),
        ])
        level = error.violations[3]
        self.assertEqual(level.origin.overrode[0].text, '"info"')
        self.assertEqual(level.schema_place, plyx.Location(str(self.schema), 10, 27))
        # The violations travel with the error.
        copied = pickle.loads(pickle.dumps(error))
        self.assertEqual([v.path for v in copied.violations], [v.path for v in error.violations])

    def test_a_document_that_holds_loads_as_without_a_schema(self):
        self.schema.write_text('{"properties": {"service": {"required": ["name"]}}}')
        for origins in (False, True):
            with self.subTest(origins=origins):
                loaded = plyx.load(self.files, schema=str(self.schema), origins=origins)
                plain = plyx.load(self.files, origins=origins)
                self.assertEqual(loaded.data if origins else loaded, plain.data if origins else plain)
        self.assertEqual(plyx.loads('{"service": {"name": "x"}}', "json", schema=self.schema),
                         {"service": {"name": "x"}})

    def test_a_changed_schema_file_is_compiled_again(self):
        self.schema.write_text('{"properties": {"n": {"maximum": 5}}}')
        self.assertEqual(plyx.loads('{"n": 3}', "json", schema=self.schema), {"n": 3})
        # Same size, later time: still noticed.
        self.schema.write_text('{"properties": {"n": {"maximum": 2}}}')
        later = os.stat(self.schema).st_mtime_ns + 5_000_000_000
        os.utime(self.schema, ns=(later, later))
        with self.assertRaises(plyx.SchemaError) as caught:
            plyx.loads('{"n": 3}', "json", schema=self.schema)
        self.assertEqual([(v.path, v.keyword) for v in caught.exception.violations], [("n", "maximum")])

    def test_maps_and_formats(self):
        vendor = self.dir / "vendor"
        vendor.mkdir()
        (vendor / "when.json").write_text('{"type": "string", "format": "date"}')
        self.schema.write_text('{"properties": {"when": {"$ref": "https://schemas.example.com/when.json"}}}')
        maps = {"https://schemas.example.com/": vendor}
        text = '{"when": "not a date"}'
        self.assertEqual(plyx.loads(text, "json", schema=self.schema, schema_maps=maps), {"when": "not a date"})
        with self.assertRaises(plyx.SchemaError) as caught:
            plyx.loads(text, "json", schema=self.schema, schema_maps=list(maps.items()), schema_formats=True)
        self.assertEqual(caught.exception.violations[0].schema_place.source, str(vendor / "when.json"))

    def test_errors(self):
        cases = [
            ({"schema": self.dir / "missing.json"}, plyx.ReadError, "missing.json"),
            ({"schema": self.dir / "defaults.toml", "schema_maps": {"x:": self.dir}}, None, None),
            ({"schema_maps": {"x:": "d"}}, TypeError, "need a schema"),
            ({"schema_formats": True}, TypeError, "need a schema"),
            ({"schema": 7}, TypeError, "schema must be a path"),
            ({"schema": self.schema, "schema_maps": {"": "d"}}, TypeError, "URI prefix"),
        ]
        (self.dir / "bad.json").write_text('{"type": 7}')
        cases.append(({"schema": self.dir / "bad.json"}, plyx.Error, "bad.json"))
        for keywords, raised, words in cases:
            with self.subTest(keywords=keywords):
                if raised is None:
                    plyx.load(self.files[:1], **keywords)
                    continue
                with self.assertRaises(raised) as caught:
                    plyx.load(self.files, **keywords)
                self.assertIn(words, str(caught.exception))
                if isinstance(caught.exception, plyx.Error):
                    self.assertEqual(caught.exception.violations, [])


if __name__ == "__main__":
    unittest.main()
