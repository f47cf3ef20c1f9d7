// Errors as Python exceptions: the classes of plyx/_errors.py, chosen by the
// library's error kind.
#pragma once

#include <string>
#include <string_view>

#include <pybind11/pybind11.h>

#include "plyx/error.hpp"

namespace plyx::python {

// Once, when the module is imported: finds the exception classes.
void init_errors();

// The error with the help a Python caller needs in place of the library's,
// which names library settings: the keyword arguments of load and dumps
// instead. Other kinds keep the library's help.
Error for_python(Error error);

// Sets the Python exception for `error` and throws pybind11's
// error_already_set, which hands it to Python as it is. The error is taken as
// it is: no help is added. With `violations` (a list of plyx.Violation), a
// plyx.SchemaError that holds them.
[[noreturn]] void raise_error(const Error& error, const pybind11::object& violations = pybind11::none());

// The same for a failure of the module itself, of a kind of its own
// ("UnsupportedType", "Unrepresentable"), which the library has no name for.
[[noreturn]] void raise_own(std::string_view kind, std::string message);

// The library's name of a kind: "FileNotFound", "Syntax", ...
const char* kind_name(ErrorKind kind);

}  // namespace plyx::python
