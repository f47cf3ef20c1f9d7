// Python objects as a document tree, for writing.
#pragma once

#include <Python.h>

#include "tree/builder.hpp"
#include "plyx/value.hpp"

namespace plyx::python {

// Once, when the module is imported.
void init_from_python();

// `document` (a mapping: a document's top level is an object) as a tree
// written by `builder`, which nothing of Python's is left pointing into. Needs the GIL.
// Takes what plyx.load gives (dict and other mappings of str keys, list,
// tuple, str, int, float, bool, None, datetime.datetime, date, time);
// anything else raises UnsupportedTypeError, and a value no document can
// hold (an integer past 64 bits, a string with lone surrogates, an offset in
// seconds) UnrepresentableError, each naming its place. Nesting deeper than
// Python's recursion limit (a list that holds itself) raises RecursionError.
// Throws pybind11's error_already_set with the Python exception set.
Value from_python(PyObject* document, Builder& builder);

}  // namespace plyx::python
