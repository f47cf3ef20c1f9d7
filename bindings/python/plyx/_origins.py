"""Where the values of a document came from: what load(..., origins=True)
returns, and the records it answers with.

The extension fills these records in; they are named tuples (a Layer an
immutable object of its own), so they compare, pickle and print like any
other.
"""
from ._record import record


# Not a named tuple, whose `index` would hide tuple.index.
class Layer:
    """One layer of a traced document.

    kind: "file", "stdin", "text" (loads), "set" (an override) or "env" (an
        environment variable that a ${env:NAME} reference read).
    name: a file's path as given, "<stdin>", the text's name, the override
        as given (KEY.PATH=VALUE), or the variable's name.
    index: its position in Traced.layers, which is the order the layers
        merged in: the sources, then the overrides, then the variables in
        the order they were first read.

    Immutable; equal to another Layer with the same three fields, and
    hashable.
    """

    __slots__ = ("kind", "name", "index")
    __match_args__ = __slots__

    def __init__(self, kind, name, index):
        object.__setattr__(self, "kind", kind)
        object.__setattr__(self, "name", name)
        object.__setattr__(self, "index", index)

    def __setattr__(self, name, value):
        raise AttributeError(f"cannot assign to field '{name}': a Layer is immutable")

    def __delattr__(self, name):
        raise AttributeError(f"cannot delete field '{name}': a Layer is immutable")

    def _fields(self):
        return (self.kind, self.name, self.index)

    def __eq__(self, other):
        if other.__class__ is not self.__class__:
            return NotImplemented
        return self._fields() == other._fields()

    def __hash__(self):
        return hash(self._fields())

    def __repr__(self):
        return f"Layer(kind={self.kind!r}, name={self.name!r}, index={self.index!r})"

    def __reduce__(self):
        return (Layer, self._fields())

    def __str__(self):
        """How the program's annotated output names it: the source's name,
        `set KEY.PATH=VALUE`, or `env:NAME`."""
        if self.kind == "set":
            return "set " + self.name
        if self.kind == "env":
            return "env:" + self.name
        return self.name


class Place(record("Place", ("layer", "line", "column"), None)):
    """A place in a layer's text. line and column count from 1, the column
    in characters, a tab as one. An override's text is its one line
    KEY.PATH=VALUE. A variable's value has no place: line and column are
    None."""

    __slots__ = ()

    def __str__(self):
        """`production.json:4:13`; an override or a variable by its layer
        alone, as the program's annotated output names them."""
        if self.layer.kind in ("set", "env"):
            return str(self.layer)
        return f"{self.layer}:{self.line}:{self.column}"


Overridden = record("Overridden", ("place", "kind", "text"), """A value that a later layer replaced.

    kind: "null", "bool", "number", "string", "datetime", "array" or
        "object".
    text: short: a scalar as JSON writes it (a long string cut, ending in
        `..."`), a container by its size (`[3 elements]`, `{2 keys}`).
    """)

Via = record("Via", ("reference", "place"), """The reference that copied a value whole (`${server}`,
    `${env:PORT}`): its text without `${` and `}`, and where the string that
    held it was written.""")

Reference = record("Reference", ("reference", "target"), """One reference of an interpolated string
    (`database.host`, `env:PORT`), and where the value it resolved to was
    written.""")


class Origin(record("Origin", ("place", "overrode", "merged", "via", "references", "contributors"), None)):
    """Where one value came from.

    place: where it was written; for a table that several layers define,
        where it was first defined (a TOML table at its header). A value
        copied whole by a reference keeps the place of what it copied.
    overrode: the values it replaced, newest first.
    merged: a table's later definitions that merged into it, newest first.
    via: the reference that copied it whole, or None.
    references: an interpolated string's references, in order.
    contributors: a table's layers that its members came from, in layer
        order.
    """

    __slots__ = ()

    @property
    def layer(self):
        return self.place.layer

    @property
    def line(self):
        return self.place.line

    @property
    def column(self):
        return self.place.column


class Traced:
    """A document loaded with origins=True: the document, and where each of
    its values came from.

    data: the document, the dict that load gives without origins.
    layers: the layers, in the order they merged (see Layer).

    The library's document stays alive inside, so that origin() answers
    from it when asked; drop the Traced to free it.
    """

    __slots__ = ("data", "layers", "_origins")

    def __init__(self, data, origins):
        self.data = data
        self.layers = origins.layers
        self._origins = origins

    def origin(self, path):
        """Where the value at `path` (`server.port`, `servers[0].host`) came
        from. Nothing there raises NotFoundError; a path through a string
        or a number, or a malformed one, raises PathError, as get does."""
        return self._origins.origin(path)

    def origins(self):
        """(path, Origin) for every value under the top level, in document
        order, each table or array before its members.

        Paths are written as origin(), get() and ${...} take them
        (`servers[0].host`), so each can be asked about again. That grammar
        has no quoting: a key holding `.`, `[` or `]` reads as several
        steps, and such a path names something else or nothing.

        Each call walks the whole document afresh; the walk's heavy part
        runs without the GIL.
        """
        return self._origins.origins()

    def __repr__(self):
        return f"<plyx.Traced of {', '.join(map(str, self.layers)) or 'no layers'}>"


# Shown as plyx.Origin, where a user finds them, rather than where they are
# defined.
for _cls in (Layer, Place, Overridden, Via, Reference, Origin, Traced):
    _cls.__module__ = "plyx"
del _cls
