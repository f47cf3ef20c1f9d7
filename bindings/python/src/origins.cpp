#include "origins.hpp"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "plyx/origin.hpp"

namespace py = pybind11;

namespace plyx::python {

namespace {

// The classes of plyx/_origins.py, held for the life of the process as the
// error classes are.
struct RecordClasses {
  PyObject* layer = nullptr;
  PyObject* place = nullptr;
  PyObject* overridden = nullptr;
  PyObject* via = nullptr;
  PyObject* reference = nullptr;
  PyObject* origin = nullptr;
  PyObject* violation = nullptr;  // of plyx/_errors.py, as is location
  PyObject* location = nullptr;
};
RecordClasses classes;

// An instance of the named tuple `cls` holding `items`. Made the way
// tuple.__new__ makes a tuple subclass's instance: the class's own __new__,
// a Python function, would cost more than everything else a record needs,
// and origins() makes several records for every value of a document.
py::object record(PyObject* cls, std::initializer_list<py::object> items) {
  auto* type = reinterpret_cast<PyTypeObject*>(cls);
  PyObject* out = type->tp_alloc(type, static_cast<Py_ssize_t>(items.size()));
  if (out == nullptr) throw py::error_already_set();
  Py_ssize_t i = 0;
  for (const py::object& item : items) PyTuple_SET_ITEM(out, i++, item.inc_ref().ptr());
  return py::reinterpret_steal<py::object>(out);
}

// Names and texts from the library, as the error messages decode them: a
// file's name need not be UTF-8.
py::str text(std::string_view s) {
  PyObject* str = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

py::object count(std::size_t n) { return py::reinterpret_steal<py::object>(PyLong_FromSize_t(n)); }

// Places and origins as records, each place holding its Layer record.
class Records {
 public:
  explicit Records(const py::tuple& layers) : layers_(layers) {}

  // A line of 0 is a place the text does not have: an environment
  // variable's value.
  py::object place(const Place& p) const {
    py::object layer = p.layer < layers_.size() ? py::object(layers_[p.layer]) : py::none();
    if (p.line == 0) return record(classes.place, {layer, py::none(), py::none()});
    return record(classes.place, {layer, count(p.line), count(p.column)});
  }

  py::object origin(const Origin& o) const {
    py::tuple overrode(o.overrode.size());
    for (std::size_t i = 0; i < o.overrode.size(); ++i) {
      const Earlier& e = o.overrode[i];
      overrode[i] = record(classes.overridden, {place(e.place), text(kind_name(e.kind)), text(e.text)});
    }
    py::tuple merged(o.merged.size());
    for (std::size_t i = 0; i < o.merged.size(); ++i) merged[i] = place(o.merged[i]);
    py::object via = py::none();
    if (o.via && o.via_place) via = record(classes.via, {text(*o.via), place(*o.via_place)});
    py::tuple references(o.references.size());
    for (std::size_t i = 0; i < o.references.size(); ++i) {
      references[i] = record(classes.reference, {text(o.references[i].body), place(o.references[i].target)});
    }
    py::tuple contributors(o.contributors.size());
    for (std::size_t i = 0; i < o.contributors.size(); ++i) {
      std::size_t layer = o.contributors[i];
      contributors[i] = layer < layers_.size() ? py::object(layers_[layer]) : py::none();
    }
    return record(classes.origin, {place(o.place), overrode, merged, via, references, contributors});
  }

 private:
  const py::tuple& layers_;
};

// Every value's path and origin, gathered in one walk of the library
// (each_origin) without the GIL; made into records as the iterator is
// advanced.
struct OriginRows {
  std::vector<std::string> paths;
  std::vector<Origin> origins;
};

class OriginsIterator {
 public:
  OriginsIterator(py::tuple layers, std::unique_ptr<OriginRows> rows)
      : layers_(std::move(layers)), rows_(std::move(rows)) {}
  OriginsIterator(OriginsIterator&&) = default;
  ~OriginsIterator() {
    py::gil_scoped_release release;
    rows_.reset();
  }

  py::tuple next() {
    if (next_ >= rows_->paths.size()) throw py::stop_iteration();
    std::size_t i = next_++;
    return py::make_tuple(text(rows_->paths[i]), Records(layers_).origin(rows_->origins[i]));
  }

 private:
  py::tuple layers_;
  std::unique_ptr<OriginRows> rows_;
  std::size_t next_ = 0;
};

py::tuple layer_records(const std::vector<LayerInfo>& infos) {
  py::tuple layers(infos.size());
  for (std::size_t i = 0; i < infos.size(); ++i) {
    layers[i] =
        py::reinterpret_borrow<py::object>(classes.layer)(text(infos[i].kind_name()), text(infos[i].name), count(i));
  }
  return layers;
}

// _Origins: the document, kept for the questions asked later.
class TracedOrigins {
 public:
  explicit TracedOrigins(Document document)
      : document_(std::make_unique<Document>(std::move(document))), layers_(layer_records(document_->layers())) {}
  TracedOrigins(const TracedOrigins&) = delete;
  TracedOrigins& operator=(const TracedOrigins&) = delete;
  // A big document's memory is given back without the GIL, as load does.
  ~TracedOrigins() {
    py::gil_scoped_release release;
    document_.reset();
  }

  const py::tuple& layers() const { return layers_; }

  py::object origin(py::handle path) const {
    if (!PyUnicode_Check(path.ptr())) {
      throw py::type_error("path must be a str, not " + std::string(Py_TYPE(path.ptr())->tp_name));
    }
    Py_ssize_t size = 0;
    const char* p = PyUnicode_AsUTF8AndSize(path.ptr(), &size);
    if (p == nullptr) throw py::error_already_set();
    std::string where(p, static_cast<std::size_t>(size));
    std::expected<Origin, Error> found = [&] {
      py::gil_scoped_release release;
      return document_->origin(where);
    }();
    if (!found) raise_error(for_python(std::move(found.error())));
    return Records(layers_).origin(*found);
  }

  OriginsIterator origins() const {
    auto rows = std::make_unique<OriginRows>();
    auto walked = [&] {
      py::gil_scoped_release release;
      return each_origin(*document_, [&](std::string_view path, const Origin& origin) {
        rows->paths.emplace_back(path);
        rows->origins.push_back(origin);
        return true;
      });
    }();
    if (!walked) raise_error(for_python(std::move(walked.error())));
    return OriginsIterator(layers_, std::move(rows));
  }

 private:
  std::unique_ptr<Document> document_;
  py::tuple layers_;
};

PyObject* record_class(const py::module_& from, const char* name) {
  return py::object(from.attr(name)).release().ptr();
}

}  // namespace

void init_origins(py::module_& m) {
  if (classes.origin == nullptr) {
    py::module_ records = py::module_::import("plyx._origins");
    classes.layer = record_class(records, "Layer");
    classes.place = record_class(records, "Place");
    classes.overridden = record_class(records, "Overridden");
    classes.via = record_class(records, "Via");
    classes.reference = record_class(records, "Reference");
    classes.origin = record_class(records, "Origin");
    classes.violation = record_class(py::module_::import("plyx._errors"), "Violation");
    classes.location = record_class(py::module_::import("plyx._errors"), "Location");
  }
  py::class_<OriginsIterator>(m, "_OriginsIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &OriginsIterator::next);
  py::class_<TracedOrigins>(m, "_Origins")
      .def_property_readonly("layers", &TracedOrigins::layers)
      .def("origin", &TracedOrigins::origin)
      .def("origins", &TracedOrigins::origins);
}

void raise_rejection(const Rejection& rejected) {
  if (rejected.violations.empty()) raise_error(for_python(rejected.error));
  py::tuple layers = layer_records(rejected.layers);
  Records records(layers);
  py::list violations;
  for (const Violation& v : rejected.violations) {
    const Location& at = v.schema_place;
    py::object place = record(classes.location, {text(at.source), count(at.line), count(at.column)});
    py::object origin = v.origin ? records.origin(*v.origin) : py::none();
    violations.append(record(classes.violation, {text(v.path), text(v.value), origin, text(v.keyword), place,
                                                 text(v.message)}));
  }
  raise_error(rejected.error, violations);
}

py::object traced_origins(Document document) {
  return py::cast(new TracedOrigins(std::move(document)), py::return_value_policy::take_ownership);
}

}  // namespace plyx::python
