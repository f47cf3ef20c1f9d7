// A document's values as Python objects: dict in key order, list, str, int,
// float, bool, None, and datetime.datetime, date and time.
#pragma once

#include <string_view>

#include <pybind11/pybind11.h>

#include "plyx/value.hpp"

namespace plyx::python {

// Once, when the module is imported.
void init_to_python();

// `value` and everything under it as new Python objects. Needs the GIL. A
// date-time that Python's datetime cannot hold (year 0, a leap second) raises
// UnrepresentableError naming its place: `path`, the place of `value` itself
// (empty for a document's root), then the steps below it. Throws pybind11's
// error_already_set with the Python exception set.
pybind11::object to_python(const Value& value, std::string_view path = {});

}  // namespace plyx::python
