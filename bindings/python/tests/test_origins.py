"""load(..., origins=True): the Traced it returns, where each value came
from, and that origins=False is the plain load it always was."""
import copy
import gc
import pickle
import tempfile
import unittest
from pathlib import Path

import plyx
from _support import DocumentCase

DEFAULTS = """\
# défauts: every environment starts here
[service]
name = "orders"
port = 80
labels = ["é", "b"]

[[backends]]
host = "one"
[[backends]]
host = "two"

[db]
pool.max = 5
host = "localhost"
url = "postgres://${db.host}:${env:PORT}/orders"
listen = "${env:PORT}"
"""
PRODUCTION = """\
{
  "service": {"port": 8080, "labels": []},
  "db": {"pool": {"max": 50}, "host": "db.internal"}
}
"""
OVERRIDE = "service.port=9090"


def at(text, marker, nth=0):
    """Line and column of the nth `marker` in `text`, counted here rather
    than by the library: a column counts characters from 1."""
    start = -1
    for _ in range(nth + 1):
        start = text.index(marker, start + 1)
    before = text[:start]
    return before.count("\n") + 1, start - (before.rfind("\n") + 1) + 1


def paths_of(value, path=""):
    """Every path under `value` in document order, as the library renders
    them, each container before its members."""
    if isinstance(value, dict):
        for key, member in value.items():
            below = f"{path}.{key}" if path else key
            yield below
            yield from paths_of(member, below)
    elif isinstance(value, list):
        for i, element in enumerate(value):
            yield f"{path}[{i}]"
            yield from paths_of(element, f"{path}[{i}]")


class ThreeLayers(DocumentCase):
    def setUp(self):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        self.defaults = Path(d.name, "defaults.toml")
        self.production = Path(d.name, "production.json")
        self.defaults.write_text(DEFAULTS, encoding="utf-8")
        self.production.write_text(PRODUCTION, encoding="utf-8")
        self.options = dict(set=[OVERRIDE], interpolate=True, env={"PORT": "8080", "UNREAD": "x"})
        self.traced = plyx.load([self.defaults, self.production], origins=True, **self.options)
        self.file, self.json, self.set, self.env = self.traced.layers

    def place(self, layer, text, marker, nth=0):
        return plyx.Place(layer, *at(text, marker, nth))

    def test_layers_in_merge_order_with_the_variables_read(self):
        self.assertEqual(self.traced.layers, (
            plyx.Layer("file", str(self.defaults), 0),
            plyx.Layer("file", str(self.production), 1),
            plyx.Layer("set", OVERRIDE, 2),
            plyx.Layer("env", "PORT", 3),
        ))
        self.assertEqual([str(layer) for layer in self.traced.layers[2:]], ["set " + OVERRIDE, "env:PORT"])

    def test_a_value_and_the_values_it_replaced(self):
        port = self.traced.origin("service.port")
        self.assertEqual(port.place, plyx.Place(self.set, 1, len("service.port=") + 1))
        self.assertEqual(port.overrode, (
            plyx.Overridden(self.place(self.json, PRODUCTION, "8080"), "number", "8080"),
            plyx.Overridden(self.place(self.file, DEFAULTS, "80\n"), "number", "80"),
        ))
        self.assertEqual((port.layer, port.line, port.column), tuple(port.place))
        self.assertEqual((port.merged, port.via, port.references, port.contributors), ((), None, (), ()))

        labels = self.traced.origin("service.labels")
        self.assertEqual(labels.place, self.place(self.json, PRODUCTION, "[]"))
        self.assertEqual(labels.overrode, (plyx.Overridden(self.place(self.file, DEFAULTS, '["é"'), "array",
                                                           "[2 elements]"),))
        self.assertEqual(str(labels.overrode[0].place), f"{self.defaults}:5:10")

    def test_a_table_overridden_in_part(self):
        service = self.traced.origin("service")
        self.assertEqual(service.place, self.place(self.file, DEFAULTS, "[service]"))
        # Newest first: the override (at its path), then production's object.
        self.assertEqual(service.merged, (plyx.Place(self.set, 1, 1), self.place(self.json, PRODUCTION, '{"port"')))
        self.assertEqual(service.contributors, (self.file, self.json, self.set))
        self.assertEqual(service.overrode, ())
        # Members no later layer touched keep their place.
        self.assertEqual(self.traced.origin("service.name").place, self.place(self.file, DEFAULTS, '"orders"'))

    def test_arrays_of_tables_and_dotted_keys(self):
        for path, place in [
            ("backends", self.place(self.file, DEFAULTS, "[[backends]]")),
            ("backends[1]", self.place(self.file, DEFAULTS, "[[backends]]", 1)),
            ("backends[1].host", self.place(self.file, DEFAULTS, '"two"')),
            # A table made by a dotted key starts at that key.
            ("db.pool", self.place(self.file, DEFAULTS, "pool.max")),
            ("db.pool.max", self.place(self.json, PRODUCTION, "50")),
        ]:
            with self.subTest(path=path):
                self.assertEqual(self.traced.origin(path).place, place)
        pool = self.traced.origin("db.pool")
        self.assertEqual(pool.merged, (self.place(self.json, PRODUCTION, '{"max"'),))
        self.assertEqual(pool.contributors, (self.json,))
        self.assertEqual(self.traced.origin("db.pool.max").overrode,
                         (plyx.Overridden(self.place(self.file, DEFAULTS, "5\n"), "number", "5"),))

    def test_interpolated_values(self):
        url = self.traced.origin("db.url")
        self.assertEqual(self.traced.data["db"]["url"], "postgres://db.internal:8080/orders")
        self.assertEqual(url.place, self.place(self.file, DEFAULTS, '"postgres'))
        # Each reference with the place of the value it resolved to: the
        # host production set, and the variable, which has no line.
        self.assertEqual(url.references, (
            plyx.Reference("db.host", self.place(self.json, PRODUCTION, '"db.internal"')),
            plyx.Reference("env:PORT", plyx.Place(self.env, None, None)),
        ))
        self.assertIsNone(url.via)
        # A whole reference copies the value, which keeps the variable as its place.
        listen = self.traced.origin("db.listen")
        self.assertEqual(self.traced.data["db"]["listen"], 8080)
        self.assertEqual(listen.place, plyx.Place(self.env, None, None))
        self.assertEqual(str(listen.place), "env:PORT")
        self.assertEqual(listen.via, plyx.Via("env:PORT", self.place(self.file, DEFAULTS, '"${env:PORT}"')))
        self.assertEqual(self.traced.origin("db").contributors, (self.file, self.json, self.env))

    def test_a_path_that_names_nothing(self):
        with self.assertRaises(plyx.NotFoundError) as caught:
            self.traced.origin("backends[2]")
        self.assertEqual(str(caught.exception), "no value at `backends[2]`")
        with self.assertRaises(TypeError):
            self.traced.origin(b"service")

    def test_origins_lists_every_value_as_origin_answers_for_it(self):
        listed = list(self.traced.origins())
        self.assertEqual([path for path, _ in listed], list(paths_of(self.traced.data)))
        for path, origin in listed:
            with self.subTest(path=path):
                self.assertEqual(origin, self.traced.origin(path))
        # The iterator needs nothing of the Traced it came from.
        walk = self.traced.origins()
        del self.traced
        gc.collect()
        self.assertEqual(next(walk)[0], "service")
        self.assertEqual(sum(1 for _ in walk), len(listed) - 1)

    def test_records_pickle_and_the_data_is_loads(self):
        origin = self.traced.origin("db.url")
        self.assertEqual(pickle.loads(pickle.dumps(origin)), origin)
        self.assertSameDocument(self.traced.data, plyx.load([self.defaults, self.production], **self.options))

    def test_records_behave_as_named_tuples_and_a_layer_is_immutable(self):
        origin = self.traced.origin("db.url")
        layer = origin.layer
        self.assertEqual(repr(layer), f"Layer(kind='file', name={layer.name!r}, index={layer.index})")
        self.assertEqual({layer, plyx.Layer(layer.kind, layer.name, layer.index)}, {layer})
        self.assertNotEqual(layer, (layer.kind, layer.name, layer.index))
        for change in (lambda: setattr(layer, "index", 0), lambda: delattr(layer, "name"),
                       lambda: setattr(layer, "other", 1)):
            self.assertRaises(AttributeError, change)
        place = origin.place
        self.assertEqual(place, (layer, place.line, place.column))
        self.assertEqual(place._replace(line=1).line, 1)
        self.assertEqual(place._asdict(), {"layer": layer, "line": place.line, "column": place.column})
        self.assertEqual(plyx.Place(layer=layer, line=place.line, column=place.column), place)
        self.assertTrue(repr(place).startswith("Place(layer=Layer("))
        self.assertEqual(copy.deepcopy(origin), origin)

    def test_without_origins_load_and_loads_give_the_dict(self):
        for origins in (False, 0, None):
            with self.subTest(origins=origins):
                plain = plyx.load([self.defaults, self.production], origins=origins, **self.options)
                self.assertIs(type(plain), dict)
                self.assertSameDocument(plain, self.traced.data)
                self.assertIs(type(plyx.loads(PRODUCTION, "json", origins=origins)), dict)

    def test_loads_names_its_text_layer(self):
        traced = plyx.loads(PRODUCTION, "json", name="prod.json", set="db.port=1", origins=True)
        self.assertEqual(traced.layers, (plyx.Layer("text", "prod.json", 0), plyx.Layer("set", "db.port=1", 1)))
        line, column = at(PRODUCTION, '"db.internal"')
        self.assertEqual(str(traced.origin("db.host").place), f"prod.json:{line}:{column}")
        self.assertEqual(traced.origin("db").contributors, traced.layers)


if __name__ == "__main__":
    unittest.main()
