import os
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Literal, Mapping, NamedTuple, Optional, Tuple, TypeVar, Union, overload

__version__: str

_StrPath = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Paths = Union[_StrPath, Iterable[_StrPath]]
_Overrides = Union[str, Iterable[str]]
# URI prefix to directory, as a mapping or as pairs.
_SchemaMaps = Union[Mapping[str, _StrPath], Iterable[Tuple[str, _StrPath]]]

# What load gives and dumps takes: str, int, float, bool, None,
# datetime.datetime, date and time, lists and dicts of them. Any, so that a
# caller who knows the shape of its document can say so.
_Document = dict[str, Any]

_T = TypeVar("_T")

@overload
def load(
    paths: _Paths,
    *,
    set: _Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    input_format: Optional[str] = ...,
    env: Optional[Mapping[str, str]] = ...,
    origins: Literal[False] = ...,
    schema: Optional[_StrPath] = ...,
    schema_maps: Optional[_SchemaMaps] = ...,
    schema_formats: bool = ...,
) -> _Document: ...
@overload
def load(
    paths: _Paths,
    *,
    set: _Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    input_format: Optional[str] = ...,
    env: Optional[Mapping[str, str]] = ...,
    origins: Literal[True],
    schema: Optional[_StrPath] = ...,
    schema_maps: Optional[_SchemaMaps] = ...,
    schema_formats: bool = ...,
) -> Traced: ...
@overload
def load(
    paths: _Paths,
    *,
    set: _Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    input_format: Optional[str] = ...,
    env: Optional[Mapping[str, str]] = ...,
    origins: bool,
    schema: Optional[_StrPath] = ...,
    schema_maps: Optional[_SchemaMaps] = ...,
    schema_formats: bool = ...,
) -> Union[_Document, Traced]: ...
@overload
def loads(
    text: Union[str, bytes],
    format: str,
    *,
    set: _Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    env: Optional[Mapping[str, str]] = ...,
    origins: Literal[False] = ...,
    schema: Optional[_StrPath] = ...,
    schema_maps: Optional[_SchemaMaps] = ...,
    schema_formats: bool = ...,
    name: str = ...,
) -> _Document: ...
@overload
def loads(
    text: Union[str, bytes],
    format: str,
    *,
    set: _Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    env: Optional[Mapping[str, str]] = ...,
    origins: Literal[True],
    schema: Optional[_StrPath] = ...,
    schema_maps: Optional[_SchemaMaps] = ...,
    schema_formats: bool = ...,
    name: str = ...,
) -> Traced: ...
@overload
def loads(
    text: Union[str, bytes],
    format: str,
    *,
    set: _Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    env: Optional[Mapping[str, str]] = ...,
    origins: bool,
    schema: Optional[_StrPath] = ...,
    schema_maps: Optional[_SchemaMaps] = ...,
    schema_formats: bool = ...,
    name: str = ...,
) -> Union[_Document, Traced]: ...
@overload
def get(
    paths: _Paths,
    path: str,
    *,
    set: _Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    input_format: Optional[str] = ...,
    env: Optional[Mapping[str, str]] = ...,
) -> Any: ...
@overload
def get(
    paths: _Paths,
    path: str,
    *,
    default: _T,
    set: _Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    input_format: Optional[str] = ...,
    env: Optional[Mapping[str, str]] = ...,
) -> Union[Any, _T]: ...
def dumps(obj: Mapping[str, Any], format: str = ..., *, pretty: bool = ..., null_as: Optional[str] = ...) -> str: ...

@dataclass(frozen=True)
class Layer:
    kind: Literal["file", "stdin", "text", "set", "env"]
    name: str
    index: int

class Place(NamedTuple):
    layer: Layer
    line: Optional[int]
    column: Optional[int]

class Overridden(NamedTuple):
    place: Place
    kind: Literal["null", "bool", "number", "string", "datetime", "array", "object"]
    text: str

class Via(NamedTuple):
    reference: str
    place: Place

class Reference(NamedTuple):
    reference: str
    target: Place

class Origin(NamedTuple):
    place: Place
    overrode: Tuple[Overridden, ...]
    merged: Tuple[Place, ...]
    via: Optional[Via]
    references: Tuple[Reference, ...]
    contributors: Tuple[Layer, ...]
    @property
    def layer(self) -> Layer: ...
    @property
    def line(self) -> Optional[int]: ...
    @property
    def column(self) -> Optional[int]: ...

class Traced:
    data: _Document
    layers: Tuple[Layer, ...]
    def origin(self, path: str) -> Origin: ...
    def origins(self) -> Iterator[Tuple[str, Origin]]: ...

class Location(NamedTuple):
    source: str
    line: int
    column: int

class Violation(NamedTuple):
    path: str
    value: str
    origin: Optional[Origin]
    keyword: str
    schema_place: Location
    message: str

class Error(Exception):
    kind: str
    message: str
    hint: str
    subject: Optional[str]
    location: Optional[Location]
    cause: Optional[Error]
    violations: list[Violation]
    def __init__(
        self,
        message: str,
        *,
        kind: str = ...,
        hint: str = ...,
        subject: Optional[str] = ...,
        location: Optional[Location] = ...,
        cause: Optional[Error] = ...,
        text: Optional[str] = ...,
    ) -> None: ...
    @property
    def causes(self) -> Tuple[Error, ...]: ...

class ReadError(Error): ...
class ParseError(Error): ...
class PathError(Error): ...
class MergeError(Error): ...
class InterpolationError(Error): ...
class WriteError(Error): ...
class SchemaError(Error, ValueError): ...
class NotFoundError(Error, LookupError): ...
class UnsupportedTypeError(Error, TypeError): ...
class UnrepresentableError(Error, ValueError): ...
class NotSupportedError(Error, NotImplementedError): ...
