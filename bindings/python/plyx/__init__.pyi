import datetime
import os
from typing import Any, Iterable, Mapping, NamedTuple, Optional, Sequence, Tuple, TypeVar, Union, overload

__version__: str

StrPath = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
Paths = Union[StrPath, Iterable[StrPath]]
Overrides = Union[str, Iterable[str]]

# What load gives and dumps takes. Any keeps the members checkable by callers
# who know their own document's shape.
Scalar = Union[str, int, float, bool, None, datetime.datetime, datetime.date, datetime.time]
Document = dict[str, Any]

_T = TypeVar("_T")

def load(
    paths: Paths,
    *,
    set: Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    input_format: Optional[str] = ...,
    env: Optional[Mapping[str, str]] = ...,
    origins: bool = ...,
) -> Document: ...
def loads(
    text: Union[str, bytes],
    format: str,
    *,
    set: Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    env: Optional[Mapping[str, str]] = ...,
    origins: bool = ...,
    name: str = ...,
) -> Document: ...
@overload
def get(
    paths: Paths,
    path: str,
    *,
    set: Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    input_format: Optional[str] = ...,
    env: Optional[Mapping[str, str]] = ...,
) -> Any: ...
@overload
def get(
    paths: Paths,
    path: str,
    *,
    default: _T,
    set: Overrides = ...,
    interpolate: bool = ...,
    strict: bool = ...,
    shallow: bool = ...,
    input_format: Optional[str] = ...,
    env: Optional[Mapping[str, str]] = ...,
) -> Union[Any, _T]: ...
def dumps(obj: Mapping[str, Any], format: str = ..., *, pretty: bool = ..., null_as: Optional[str] = ...) -> str: ...

class Location(NamedTuple):
    source: str
    line: int
    column: int

class Error(Exception):
    kind: str
    message: str
    hint: str
    subject: Optional[str]
    location: Optional[Location]
    cause: Optional[Error]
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
class NotFoundError(Error, LookupError): ...
class UnsupportedTypeError(Error, TypeError): ...
class UnrepresentableError(Error, ValueError): ...
class NotSupportedError(Error, NotImplementedError): ...
