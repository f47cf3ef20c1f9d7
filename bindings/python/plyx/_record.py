"""Named tuples without collections or typing, whose import would take
longer than the rest of the package's (`import plyx` stays a few
milliseconds). They behave as collections.namedtuple's do: fields by name
and by index, keyword construction, repr, _fields, _asdict, _replace,
equality and order as tuples, pickling and copying."""


def record(name, fields, doc):
    """A tuple class named `name` with the given fields, in order."""
    arguments = ", ".join(fields)
    namespace = {"_tuple_new": tuple.__new__}
    # A real signature, so that keyword and positional construction and
    # their errors are Python's own.
    exec(f"def __new__(_cls, {arguments}):\n    return _tuple_new(_cls, ({arguments},))\n", namespace)
    members = {
        "__doc__": doc,
        "__slots__": (),
        "_fields": fields,
        "__match_args__": fields,
        "__new__": namespace["__new__"],
        "__repr__": _repr,
        "__getnewargs__": _getnewargs,
        "_asdict": _asdict,
        "_replace": _replace,
    }
    for i, field in enumerate(fields):
        members[field] = property(lambda self, i=i: tuple.__getitem__(self, i), doc=f"Field {i}: {field}.")
    return type(name, (tuple,), members)


def _repr(self):
    inside = ", ".join(f"{field}={value!r}" for field, value in zip(self._fields, self))
    return f"{type(self).__name__}({inside})"


def _getnewargs(self):
    return tuple(self)


def _asdict(self):
    return dict(zip(self._fields, self))


def _replace(self, **changes):
    values = [changes.pop(field, value) for field, value in zip(self._fields, self)]
    if changes:
        raise TypeError(f"{type(self).__name__}._replace got unexpected fields: {', '.join(changes)}")
    return type(self)(*values)
