"""Layered configuration: JSON and TOML files merged left to right.

    import plyx
    config = plyx.load(["base.toml", "production.toml"], set=["service.port=9090"])
    port = plyx.get(["base.toml", "production.toml"], "service.port")
    text = plyx.dumps(config, "toml")

Objects merge key by key at every depth; anything else, null included,
replaces the earlier value whole. Key order is kept. Values come back as
Python's own TOML reader gives them: dict, list, str, int (any size plyx
holds, unsigned 64-bit included), float (-0.0, inf and nan kept), bool,
None, and datetime.datetime, date and time (an offset as a
datetime.timezone; local date-times naive; digits past the microsecond
dropped).

With origins=True, load and loads return a plyx.Traced instead: the same
dict as .data, and where each value came from:

    traced = plyx.load(["base.toml", "production.json"], origins=True)
    origin = traced.origin("service.port")
    print(origin.place, [str(o.place) for o in origin.overrode])

Every failure is a plyx.Error (see its subclasses); str(error) is what the
program prints for it after "error: ", in this module's words.

The work on text (reading, merging, resolving, writing) runs without the
GIL, so loads on several threads proceed side by side.
"""
from . import _plyx
from ._errors import (Error, InterpolationError, Location, MergeError, NotFoundError, NotSupportedError,
                      ParseError, PathError, ReadError, SchemaError, UnrepresentableError, UnsupportedTypeError,
                      Violation, WriteError)
from ._origins import Layer, Origin, Overridden, Place, Reference, Traced, Via
from ._version import __version__

__all__ = [
    "load", "loads", "get", "dumps",
    "Error", "ReadError", "ParseError", "PathError", "MergeError", "InterpolationError", "WriteError",
    "NotFoundError", "UnsupportedTypeError", "UnrepresentableError", "NotSupportedError", "SchemaError",
    "Location", "Violation",
    "Traced", "Layer", "Place", "Origin", "Overridden", "Via", "Reference",
    "__version__",
]

class _Missing:
    """get's default when none is given, shown as such in help()."""

    def __repr__(self):
        return "<no default>"


_MISSING = _Missing()


def _schema_args(schema, schema_maps, schema_formats):
    """What the extension takes for a schema: None, or (path, [(prefix,
    directory), ...], formats)."""
    if schema is None:
        if schema_maps or schema_formats:
            raise TypeError("schema_maps and schema_formats need a schema")
        return None
    if not isinstance(schema, (str, bytes)) and not hasattr(schema, "__fspath__"):
        raise TypeError(f"schema must be a path (str, bytes or os.PathLike), not {type(schema).__name__}")
    maps = []
    if schema_maps is not None:
        items = schema_maps.items() if hasattr(schema_maps, "items") else schema_maps
        for prefix, directory in items:
            if not isinstance(prefix, str) or not prefix:
                raise TypeError(f"schema_maps: each URI prefix must be a non-empty str, not {prefix!r}")
            maps.append((prefix, directory))
    return (schema, maps, bool(schema_formats))


def load(paths, *, set=(), interpolate=False, strict=False, shallow=False, input_format=None, env=None,
         origins=False, schema=None, schema_maps=None, schema_formats=False):
    """The layers in `paths` merged left to right, as a dict in key order.

    paths: a sequence of paths (str, bytes or os.PathLike), or one path. `-`
        reads the process's standard input (descriptor 0) to its end, as the
        program does; it needs input_format.
    set: KEY.PATH=VALUE overrides, applied after every file, left to right.
        VALUE is JSON when the whole text is JSON, else a string.
    interpolate: resolve ${key.path} and ${env:NAME} references in strings
        once the layers are merged.
    strict: a replacement that changes a value's kind is an error.
    shallow: only the top level merges; a later value replaces an earlier one
        whole.
    input_format: "json" or "toml" for every path, instead of each file's
        extension.
    env: a mapping of str to str that ${env:NAME} reads instead of the
        process's environment (os.environ when absent).
    origins: record where each value came from, and return a plyx.Traced
        (the dict as .data; .origin(path), .origins(), .layers) instead of
        the dict. Recording costs some time and memory, and the Traced keeps
        the merged layers' text until it is dropped.
    schema: a JSON Schema file (JSON or TOML) the merged document must hold
        to; else SchemaError, whose .violations name each failing value, the
        layer it came from and the keyword of the schema. A schema is
        compiled once and kept for later loads while its file stays the same
        (size and modification time).
    schema_maps: {URI prefix: directory}: a $ref whose URI starts with the
        prefix is read from the file at the rest of the URI under the
        directory. Nothing is ever fetched.
    schema_formats: assert the common formats (date-time, email, ipv4, uri,
        ...) instead of taking them as annotations.
    """
    schema = _schema_args(schema, schema_maps, schema_formats)
    if origins:
        return Traced(*_plyx.load(paths, set, bool(interpolate), bool(strict), bool(shallow), input_format, env,
                                  True, schema))
    return _plyx.load(paths, set, bool(interpolate), bool(strict), bool(shallow), input_format, env, False, schema)


def loads(text, format, *, set=(), interpolate=False, strict=False, shallow=False, env=None, origins=False,
          name="<string>", schema=None, schema_maps=None, schema_formats=False):
    """One layer held in memory (str, or UTF-8 bytes) in `format` ("json" or
    "toml"), with the overrides of `set` merged over it, as a dict.

    The keywords are load's; `name` is what error messages and locations
    call the text, and what its Layer is named with origins=True.
    """
    schema = _schema_args(schema, schema_maps, schema_formats)
    if origins:
        return Traced(*_plyx.loads(text, format, name, set, bool(interpolate), bool(strict), bool(shallow), env,
                                   True, schema))
    return _plyx.loads(text, format, name, set, bool(interpolate), bool(strict), bool(shallow), env, False, schema)


def get(paths, path, *, default=_MISSING, set=(), interpolate=False, strict=False, shallow=False,
        input_format=None, env=None):
    """The value at `path` (`server.port`, `servers[0].host`) in the layers
    of `paths` merged as load merges them.

    Only that value is converted to Python. When nothing is at `path`,
    `default` is returned if given, else NotFoundError is raised; a path
    that goes through something other than an object or an array raises
    PathError either way.
    """
    return _plyx.get(paths, path, default is not _MISSING, default, set, bool(interpolate), bool(strict),
                     bool(shallow), input_format, env)


def dumps(obj, format="json", *, pretty=True, null_as=None):
    """The text the program would print for the document `obj`, in `format`
    ("json" or "toml"), ending in a line feed.

    obj: a mapping (the document's top level is always an object) of str
        keys to what load returns: dict or other mapping, list or tuple,
        str, int, float, bool, None, datetime.datetime, date and time.
    pretty: False for the program's --compact form.
    null_as: TOML only: the string written in place of each null, which
        otherwise fails (TOML has no null).
    """
    return _plyx.dumps(obj, format, bool(pretty), null_as)
