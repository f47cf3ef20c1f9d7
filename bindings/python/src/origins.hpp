// A document loaded with origins, for plyx.Traced: the library's Document
// kept alive to answer where each value came from, as the records of
// plyx/_origins.py.
#pragma once

#include <pybind11/pybind11.h>

#include "plyx/pipeline.hpp"
#include "plyx/request.hpp"

namespace plyx::python {

// Once, when the module is imported: finds the record classes and adds the
// class _Origins (and its iterator) to `m`.
void init_origins(pybind11::module_& m);

// A new _Origins that owns `document`, which was built with
// Request::track_origins. Needs the GIL.
pybind11::object traced_origins(Document document);

// Raises the plyx.SchemaError for a document that fails its schema: the
// error's text, and each violation as a plyx.Violation whose origin names
// the document's layers. Needs the GIL.
[[noreturn]] void raise_rejection(const Rejection& rejected);

}  // namespace plyx::python
