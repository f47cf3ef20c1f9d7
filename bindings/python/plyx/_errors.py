"""The exceptions plyx raises.

Every failure of the library is a plyx.Error; its class tells the group of
the library's error kind, and .kind the kind itself. The classes are made
here rather than in the extension so that they pickle, subclass and read
like any Python exception.
"""
from ._record import record

Location = record("Location", ("source", "line", "column"), """A place in a source's text: line and column
are 1-based, the column in characters.""")

Violation = record("Violation", ("path", "value", "origin", "keyword", "schema_place", "message"),
                   """One way a loaded document fails its schema.

path: the value's path (`servers[2].host`), "" for the document itself.
value: the value, short, as the program shows it (`70000`, `{2 keys}`).
origin: a plyx.Origin: where the value came from and what it replaced
    (for a missing required key, the object's own).
keyword: the schema keyword that failed (`maximum`, `required`).
schema_place: a Location of that keyword in the schema's file.
message: what was expected, in words (`at most 65535`).""")


class Error(Exception):
    """A failure of plyx: reading, parsing, merging, interpolating, writing
    or converting.

    str(error) is what the program prints for the same failure after
    "error: ", without the final line feed, in this module's words (its
    keyword arguments where the program names options; a schema violation's
    place as `set KEY=VALUE` or `env:NAME`): the message and its hint, then
    a "  caused by: ..." line for each cause.

    kind: the library's name for the failure ("Syntax", "FileNotFound", ...).
    message, hint: the two parts of the text before the causes.
    subject: what the failure is about (a path, a key path), or None.
    location: a Location in a source, or None.
    cause: the Error underneath, or None; causes lists them all.
    violations: for a SchemaError, each plyx.Violation; else empty.
    """

    def __init__(self, message, *, kind="Plain", hint="", subject=None, location=None, cause=None, text=None):
        if text is None:
            text = message + hint
            if cause is not None:
                text += "\n  caused by: " + str(cause)
        super().__init__(text)
        self.kind = kind
        self.message = message
        self.hint = hint
        self.subject = subject
        self.location = location
        self.cause = cause
        self.violations = []
        self._text = text

    @property
    def causes(self):
        """Every cause, the nearest first."""
        found = []
        cause = self.cause
        while cause is not None:
            found.append(cause)
            cause = cause.cause
        return tuple(found)

    def __str__(self):
        return self._text

    def __reduce__(self):
        # The attributes travel in the state: the default would call the
        # class with the text alone and lose them.
        return (self.__class__, (self.message,), self.__dict__)


class ReadError(Error):
    """A source could not be read: missing, unreadable, not UTF-8, a
    directory, changed while in use, or of no known format."""


class ParseError(Error):
    """A source is not valid JSON or TOML, or its top level is not an object."""


class PathError(Error):
    """A malformed key path or override, an override that names an array
    index, or a read by path that goes through something that is not an
    object or an array."""


class MergeError(Error):
    """A strict merge would have replaced a value by one of another kind."""


class InterpolationError(Error):
    """${...} references that cannot be resolved: unresolved, malformed, in
    a cycle, or too deep or too large."""


class WriteError(Error):
    """The output format cannot hold the document (null, inf and nan,
    integers past TOML's range), or the text could not be written."""


class SchemaError(Error, ValueError):
    """The loaded document does not hold to the schema it was loaded with:
    .violations lists each way it fails, in document order."""


class NotFoundError(Error, LookupError):
    """Nothing is at the path that plyx.get was asked for."""


class UnsupportedTypeError(Error, TypeError):
    """plyx.dumps was given a Python object that no document can hold."""


class UnrepresentableError(Error, ValueError):
    """A value that one side cannot hold: a date-time Python's datetime
    cannot (year 0, a leap second), or a Python value plyx cannot (an
    integer past 64 bits, a str with lone surrogates, an offset in seconds,
    a time with a time zone)."""


class NotSupportedError(Error, NotImplementedError):
    """A feature this version of the module does not have yet."""


_CLASS_OF_KIND = {
    "FileNotFound": ReadError,
    "Unreadable": ReadError,
    "NotUtf8": ReadError,
    "FileChanged": ReadError,
    "Directory": ReadError,
    "UnknownExtension": ReadError,
    "StdinNeedsFormat": ReadError,
    "Syntax": ParseError,
    "NotAnObject": ParseError,
    "PathSyntax": PathError,
    "IndexInKeyPath": PathError,
    "WrongKind": PathError,
    "OutOfRange": PathError,
    "TypeConflict": MergeError,
    "MergeByField": MergeError,
    "InterpCycle": InterpolationError,
    "InterpProblems": InterpolationError,
    "InterpTooDeep": InterpolationError,
    "InterpTooLarge": InterpolationError,
    "MixedFormats": WriteError,
    "NonFiniteFloat": WriteError,
    "NullInToml": WriteError,
    "IntegerOutOfRange": WriteError,
    "BadDatetime": WriteError,
    "Output": WriteError,
    "NotFound": NotFoundError,
    "UnsupportedType": UnsupportedTypeError,
    "Unrepresentable": UnrepresentableError,
    "NotSupported": NotSupportedError,
}


def _from_chain(links, violations=None):
    """The exception for a chain of errors, outermost first, each link
    (kind, message, hint, subject, location or None, text); with
    `violations`, the outermost is a SchemaError holding them."""
    cause = None
    for i, (kind, message, hint, subject, location, text) in reversed(list(enumerate(links))):
        cls = SchemaError if i == 0 and violations is not None else _CLASS_OF_KIND.get(kind, Error)
        cause = cls(message, kind=kind, hint=hint, subject=subject or None,
                    location=Location(*location) if location is not None else None, cause=cause, text=text)
    if violations is not None:
        cause.violations = violations
    return cause


# Shown as plyx.ParseError, where a user finds them, rather than where they
# are defined.
for _cls in (Location, Violation, Error, SchemaError, *{c for c in _CLASS_OF_KIND.values()}):
    _cls.__module__ = "plyx"
del _cls
