"""Values both ways: what load gives for each kind of value, and what dumps
writes for each kind of Python object."""
import collections
import datetime
import enum
import json
import math
import tempfile
import tomllib
import types
import unittest
from pathlib import Path

import plyx
from _support import DocumentCase, run_program

UTC = datetime.timezone.utc


def tz(minutes):
    return datetime.timezone(datetime.timedelta(minutes=minutes))


# TOML 1.0, so that Python's own reader takes it too: the module must give
# exactly what that reader gives, types, key order and time zones included.
EVERY_TOML_KIND = r'''
int = 42
negative = -17
hex = 0xDEADbeef
octal = 0o755
binary = 0b1101
int64_min = -9223372036854775808
int64_max = 9223372036854775807
float = 3.25
exponent = 6.02e23
tiny = 5e-324
negative_zero = -0.0
inf = inf
negative_inf = -inf
nan = nan
true = true
false = false
basic = "tab\tquote\"unicode \u00e9 \U0001F600"
literal = 'C:\path'
multiline = """
two
lines"""
"" = "empty key"
"dotted.quoted" = 1
offset_utc = 1979-05-27T07:32:00Z
offset_zero = 1979-05-27T07:32:00+00:00
offset_negative = 1979-05-27T00:32:00.999999-07:00
offset_half_hour = 1979-05-27T13:02:00+05:30
local_datetime = 1979-05-27T07:32:00
local_datetime_space = 1979-05-27 07:32:00.5
local_date = 1979-05-27
local_time = 07:32:00
local_time_nanos = 00:32:00.123456789
mixed = [1, "two", 3.0, true, 1979-05-27, [[]], {x = 1}]
inline = { b = 1, a = { c = 2 } }
a.dotted.key = "deep"

[table]
z = 1
a = 2

[[array_of_tables]]
name = "first"

[[array_of_tables]]
name = "second"
[array_of_tables.nested]
k = "v"
'''

EVERY_JSON_KIND = r'''{
  "int": 42, "negative": -17, "int64_min": -9223372036854775808,
  "uint64_max": 18446744073709551615, "above_int64": 9223372036854775808,
  "float": 3.25, "one": 1.0, "exponent": 6.02e23, "tiny": 5e-324, "negative_zero": -0.0,
  "true": true, "false": false, "null": null,
  "escapes": "tab\tquote\" slash\/ \u00e9 \ud83d\ude00",
  "empty": {}, "nested": {"b": [1, [2, [3]], {"c": null}], "a": []},
  "repeated": 1, "other": 2, "repeated": 3
}'''


class LoadGivesPythonsOwnTypes(DocumentCase):
    def test_toml_as_tomllib_reads_it(self):
        # The one difference: tomllib keeps no digits past the microsecond
        # either, so even local_time_nanos agrees.
        self.assertSameDocument(plyx.loads(EVERY_TOML_KIND, "toml"), tomllib.loads(EVERY_TOML_KIND))

    def test_json_as_json_reads_it(self):
        self.assertSameDocument(plyx.loads(EVERY_JSON_KIND, "json"), json.loads(EVERY_JSON_KIND))

    def test_the_values_themselves(self):
        doc = plyx.loads(EVERY_TOML_KIND, "toml")
        self.assertEqual(doc["int64_min"], -2**63)
        self.assertEqual(math.copysign(1, doc["negative_zero"]), -1)
        self.assertTrue(math.isnan(doc["nan"]))
        self.assertEqual(doc["negative_inf"], -math.inf)
        self.assertIs(doc["offset_utc"].tzinfo, UTC)
        self.assertIs(doc["offset_zero"].tzinfo, UTC)
        self.assertEqual(doc["offset_negative"],
                         datetime.datetime(1979, 5, 27, 0, 32, 0, 999999, tzinfo=tz(-7 * 60)))
        self.assertEqual(doc["offset_half_hour"].utcoffset(), datetime.timedelta(hours=5, minutes=30))
        self.assertIsNone(doc["local_datetime"].tzinfo)
        self.assertEqual(doc["local_datetime_space"], datetime.datetime(1979, 5, 27, 7, 32, 0, 500000))
        self.assertIs(type(doc["local_date"]), datetime.date)
        self.assertEqual(doc["local_time_nanos"], datetime.time(0, 32, 0, 123456))
        self.assertEqual(list(doc["table"]), ["z", "a"])

    def test_texts_as_json_reads_them(self):
        # Text beyond ASCII at each offset around the words in which the
        # module looks for it, and short texts, mostly distinct or mostly
        # repeated, as keys and as values.
        strings = [("x" * at) + c + ("y" * (at % 5)) for c in ("\u0080", "\u00e9", "\u20ac", "\U0001F600", '"')
                   for at in (0, 1, 7, 8, 9, 15, 16, 17)]
        strings += [f"id{i}" for i in range(10000)] + ["on", "off"] * 5000 + [f"id{i}" for i in range(10000)]
        document = {"values": strings, "keys": [{s: i} for i, s in enumerate(strings)]}
        text = json.dumps(document, ensure_ascii=False)
        self.assertEqual(plyx.loads(text, "json"), json.loads(text))

    def test_unsigned_64_bit_integers_are_exact(self):
        doc = plyx.loads(EVERY_JSON_KIND, "json")
        self.assertEqual(doc["uint64_max"], 2**64 - 1)
        self.assertEqual(doc["above_int64"], 2**63)

    def test_date_times_python_cannot_hold_name_their_place(self):
        cases = [
            ("t.when = 0000-01-01", "date-time `0000-01-01` at `t.when` has no Python form: "
                                    "Python's dates start at year 1"),
            ("list = [1, 1990-12-31T23:59:60Z]", "date-time `1990-12-31T23:59:60Z` at `list[1]` has no Python "
                                                 "form: Python's times have no leap second"),
            ("leap = 23:59:60", "date-time `23:59:60` at `leap` has no Python form: "
                                "Python's times have no leap second"),
        ]
        for text, message in cases:
            with self.subTest(text), self.assertRaises(plyx.UnrepresentableError) as caught:
                plyx.loads(text, "toml")
            self.assertEqual(str(caught.exception), message)
            self.assertEqual(caught.exception.kind, "Unrepresentable")

    def test_get_converts_only_the_value_and_names_its_place(self):
        with tempfile.TemporaryDirectory() as d:
            path = Path(d, "t.toml")
            path.write_text("[servers.a]\nwhen = 1979-05-27\nbad = [0000-01-01]\n")
            self.assertEqual(plyx.get(path, "servers.a.when"), datetime.date(1979, 5, 27))
            with self.assertRaises(plyx.UnrepresentableError) as caught:
                plyx.get(path, "servers.a")
            self.assertIn("at `servers.a.bad[0]`", str(caught.exception))


class Colour(enum.IntEnum):
    RED = 1


class DumpsWritesWhatTheProgramWrites(DocumentCase):
    def program_text(self, text, suffix, *args):
        with tempfile.TemporaryDirectory() as d:
            Path(d, "in" + suffix).write_text(text, encoding="utf-8")
            out, err, status = run_program(["in" + suffix, *args], d)
        self.assertEqual(status, 0, err)
        return out

    def test_read_then_dumped_is_the_programs_text(self):
        # Only data both sides hold exactly: no digits past the microsecond,
        # and no +00:00, which Python reads as UTC and writes as Z.
        def without(text, *words):
            return "\n".join(line for line in text.splitlines() if not any(w in line for w in words))

        toml_text = without(EVERY_TOML_KIND, "nanos", "offset_zero")
        runs = [
            (toml_text, ".toml", "toml"),
            # JSON holds no inf or nan.
            (without(toml_text, "inf", "nan"), ".toml", "json"),
            (EVERY_JSON_KIND.replace('"repeated": 1, ', ""), ".json", "json"),
        ]
        for text, suffix, out_fmt in runs:
            doc = plyx.loads(text, suffix[1:])
            for pretty in (True, False):
                with self.subTest(source=suffix, out=out_fmt, pretty=pretty):
                    args = ["-f", out_fmt] + ([] if pretty else ["--compact"])
                    self.assertEqual(plyx.dumps(doc, out_fmt, pretty=pretty),
                                     self.program_text(text, suffix, *args))

    def test_python_made_values(self):
        doc = {
            "tuple": (1, (2, 3)),
            "ordered": collections.OrderedDict([("b", 1), ("a", 2)]),
            "proxy": types.MappingProxyType({"k": "v"}),
            "enum": Colour.RED,
            "uint": 2**64 - 1,
            "aware": datetime.datetime(2024, 1, 2, 3, 4, 5, 600000, tzinfo=tz(-90)),
            "utc": datetime.datetime(2024, 1, 2, tzinfo=UTC),
            "naive": datetime.datetime(2024, 1, 2, 3, 4, 5),
            "date": datetime.date(2024, 1, 2),
            "time": datetime.time(23, 59, 59, 1),
        }
        self.assertEqual(plyx.dumps(doc, "json", pretty=False),
                         '{"tuple":[1,[2,3]],"ordered":{"b":1,"a":2},"proxy":{"k":"v"},"enum":1,'
                         '"uint":18446744073709551615,"aware":"2024-01-02T03:04:05.6-01:30",'
                         '"utc":"2024-01-02T00:00:00Z","naive":"2024-01-02T03:04:05","date":"2024-01-02",'
                         '"time":"23:59:59.000001"}\n')

    def test_round_trip(self):
        for text, fmt in [(EVERY_TOML_KIND, "toml"), (EVERY_JSON_KIND, "json")]:
            with self.subTest(fmt):
                doc = plyx.loads(text, fmt)
                self.assertSameDocument(plyx.loads(plyx.dumps(doc, fmt), fmt), doc)

    def test_null_as(self):
        doc = {"proxy": None, "list": [None, 1]}
        self.assertEqual(plyx.dumps(doc, "toml", pretty=False, null_as="none"),
                         'proxy = "none"\nlist = ["none", 1]\n')
        self.assertEqual(plyx.dumps(doc, "json", pretty=False, null_as="none"), '{"proxy":null,"list":[null,1]}\n')

    def test_what_no_document_holds(self):
        cases = [
            ({"a": {1, 2}}, plyx.UnsupportedTypeError, "a value of type set at `a`: it has no document form: "),
            ({"a": [b"x"]}, plyx.UnsupportedTypeError, "a value of type bytes at `a[0]`: "),
            ({"a": {1: 2}}, plyx.UnsupportedTypeError, "a key of type int at `a`: keys must be str"),
            ([1], plyx.UnsupportedTypeError, "a document is a mapping (its top level is an object), "
                                             "not a value of type list"),
            ({"a": 2**64}, plyx.UnrepresentableError, "integer 18446744073709551616 at `a`: plyx holds integers "
                                                      "from -2**63 to 2**64-1"),
            ({"a": -2**63 - 1}, plyx.UnrepresentableError, "integer -9223372036854775809 at `a`: "),
            ({"a": 2**100000}, plyx.UnrepresentableError, "an integer of 100001 bits at `a`: "),
            ({"a": "\udc80"}, plyx.UnrepresentableError, "a string at `a`: it holds a lone surrogate"),
            ({"a": datetime.time(1, tzinfo=UTC)}, plyx.UnrepresentableError,
             "a time with a time zone at `a`: TOML's local times have no offset"),
            ({"a": datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(seconds=30)))},
             plyx.UnrepresentableError, "a datetime at `a`: its offset is not a whole number of minutes"),
        ]
        for obj, cls, message in cases:
            with self.subTest(message), self.assertRaises(cls) as caught:
                plyx.dumps(obj, "json")
            self.assertTrue(str(caught.exception).startswith(message), str(caught.exception))

    def test_depth_is_bounded_by_pythons_recursion_limit(self):
        # Deeper than any layer may be: an override nests its path and its
        # value, and the program writes that.
        deep = {}
        inner = deep
        for _ in range(300):
            inner["k"] = {}
            inner = inner["k"]
        self.assertEqual(plyx.dumps(deep, pretty=False), '{"k":' * 300 + "{}" + "}" * 300 + "\n")
        loop = []
        loop.append(loop)
        with self.assertRaises(RecursionError):
            plyx.dumps({"loop": loop})

    def test_what_the_format_cannot_hold(self):
        cases = [
            ({"a": math.nan, "b": [math.inf]}, "json", "NonFiniteFloat",
             "cannot serialize non-finite number to JSON\n  --> a: `nan`\n  --> b[0]: `inf`\n"
             "help: dump TOML with format='toml', which can represent inf and nan"),
            ({"a": {"b": None}}, "toml", "NullInToml",
             "cannot serialize null to TOML\n  --> a.b\n"
             "help: dump JSON with format='json', substitute with null_as='...', or remove the null"),
            ({"a": 2**63}, "toml", "IntegerOutOfRange",
             "cannot serialize integer to TOML\n  --> a: `9223372036854775808`\n"
             "help: TOML integers are signed 64-bit; dump JSON with format='json'"),
        ]
        for obj, fmt, kind, text in cases:
            with self.subTest(kind), self.assertRaises(plyx.WriteError) as caught:
                plyx.dumps(obj, fmt)
            self.assertEqual(caught.exception.kind, kind)
            self.assertEqual(str(caught.exception), text)

    def test_bad_arguments(self):
        with self.assertRaisesRegex(ValueError, "format must be 'json' or 'toml', not 'yaml'"):
            plyx.dumps({}, "yaml")
        with self.assertRaisesRegex(TypeError, "null_as must be a str or None, not int"):
            plyx.dumps({}, "toml", null_as=0)


if __name__ == "__main__":
    unittest.main()
