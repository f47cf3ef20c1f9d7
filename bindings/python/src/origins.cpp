#include "origins.hpp"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder.hpp"
#include "errors.hpp"
#include "format.hpp"
#include "path.hpp"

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

constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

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

// ---- every value's origin, from the library's origins document ----------------
//
// Document::origin answers for one value; asking it for each value in turn
// would index the lines of a layer's text once per value. write_origins
// walks the document once, so origins() reads its JSON instead: one entry
// per value, in document order, which is the order of a walk over the tree.
// The walk gives each entry its path in the library's grammar, and a table
// the layers of its members (which the JSON leaves out).

const Value* member(const Value& object, std::string_view key) {
  const Map* map = object.if_object();
  return map != nullptr ? map->find(key) : nullptr;
}

std::size_t number(const Value* v) {
  if (v == nullptr) return kUnknown;
  auto n = v->get<std::size_t>();
  return n ? *n : kUnknown;
}

std::string_view string(const Value* v) { return v != nullptr && v->is_string() ? v->unchecked_string() : ""; }

// {"layer": L, "line": N, "column": C}, with nulls for what is unknown:
// as Document::origin gives it, less the byte offset, which the JSON does
// not have and the module does not show.
Place place_in(const Value& entry) {
  Place p;
  p.layer = number(member(entry, "layer"));
  std::size_t line = number(member(entry, "line"));
  std::size_t column = number(member(entry, "column"));
  if (line != kUnknown && column != kUnknown) {
    p.line = line;
    p.column = column;
  }
  return p;
}

Kind kind_named(std::string_view name) {
  for (Kind k : {Kind::Null, Kind::Bool, Kind::Number, Kind::String, Kind::Datetime, Kind::Array, Kind::Object}) {
    if (name == kind_name(k)) return k;
  }
  return Kind::Null;
}

template <class F>
void each(const Value& entry, std::string_view key, F f) {
  const Value* list = member(entry, key);
  if (list == nullptr || !list->is_array()) return;
  for (const Value& item : list->unchecked_array()) f(item);
}

class OriginsIndex {
 public:
  // Without the GIL.
  static std::expected<std::unique_ptr<OriginsIndex>, Error> of(const Document& document) {
    auto index = std::make_unique<OriginsIndex>();
    StringSink json;
    if (auto written = write_origins(document, json); !written) return std::unexpected(std::move(written.error()));
    Builder builder(index->arena_);
    auto parsed = parse(Format::Json, json.text, "the origins document", builder);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    index->parsed_ = std::move(*parsed);
    const Value* values = member(index->parsed_, "values");
    if (values == nullptr || !values->is_array()) return std::unexpected(Error("the origins document has no values"));
    Walk walk{values->unchecked_array(), index->rows_, {}, 0, true};
    walk.value(document.root(), false);
    if (!walk.in_step || walk.next != values->unchecked_array().size()) {
      return std::unexpected(Error("the origins document does not list the document's values"));
    }
    return index;
  }

  std::size_t size() const { return rows_.size(); }
  const std::string& path(std::size_t i) const { return rows_[i].path; }

  Origin origin(std::size_t i) const {
    const Row& row = rows_[i];
    const Value& entry = *row.entry;
    Origin o;
    o.place = place_in(entry);
    each(entry, "overrode", [&](const Value& e) {
      o.overrode.push_back(
          Earlier{place_in(e), kind_named(string(member(e, "kind"))), std::string(string(member(e, "value")))});
    });
    each(entry, "merged", [&](const Value& p) { o.merged.push_back(place_in(p)); });
    if (const Value* via = member(entry, "via")) {
      o.via = std::string(string(member(*via, "reference")));
      o.via_place = place_in(*via);
    }
    each(entry, "references", [&](const Value& r) {
      o.references.push_back(Reference{std::string(string(member(r, "reference"))), place_in(r)});
    });
    o.contributors = row.contributors;
    return o;
  }

 private:
  struct Row {
    std::string path;
    const Value* entry;
    std::vector<std::size_t> contributors;  // a table's
  };

  struct Walk {
    const Array& entries;
    std::vector<Row>& rows;
    std::string path;
    std::size_t next = 0;
    bool in_step = true;

    // The rows of `v` (unless it is the root) and of everything under it;
    // returns the layer of its entry.
    std::size_t value(const Value& v, bool row_of_its_own) {
      if (next >= entries.size()) {
        in_step = false;
        return kUnknown;
      }
      const Value& entry = entries[next++];
      std::size_t row = rows.size();
      if (row_of_its_own) rows.push_back(Row{path, &entry, {}});
      std::size_t length = path.size();
      if (const Array* elements = v.if_array()) {
        for (std::size_t i = 0; i < elements->size(); ++i) {
          append_index(path, i);
          value((*elements)[i], true);
          path.resize(length);
        }
      } else if (const Map* members = v.if_object()) {
        std::vector<std::size_t> layers;
        for (std::size_t i = 0; i < members->size(); ++i) {
          append_key(path, members->key_at(i));
          std::size_t layer = value(members->value_at(i), true);
          if (layer != kUnknown) layers.push_back(layer);
          path.resize(length);
        }
        std::ranges::sort(layers);
        layers.erase(std::ranges::unique(layers).begin(), layers.end());
        if (row_of_its_own) rows[row].contributors = std::move(layers);
      }
      return number(member(entry, "layer"));
    }
  };

  Arena arena_;
  Value parsed_;  // in arena_, so declared after it
  std::vector<Row> rows_;
};

class OriginsIterator {
 public:
  OriginsIterator(py::tuple layers, std::unique_ptr<OriginsIndex> index)
      : layers_(std::move(layers)), index_(std::move(index)) {}
  OriginsIterator(OriginsIterator&&) = default;
  ~OriginsIterator() {
    py::gil_scoped_release release;
    index_.reset();
  }

  py::tuple next() {
    if (next_ >= index_->size()) throw py::stop_iteration();
    std::size_t i = next_++;
    return py::make_tuple(text(index_->path(i)), Records(layers_).origin(index_->origin(i)));
  }

 private:
  py::tuple layers_;
  std::unique_ptr<OriginsIndex> index_;
  std::size_t next_ = 0;
};

// _Origins: the document, kept for the questions asked later.
class TracedOrigins {
 public:
  explicit TracedOrigins(Document document) : document_(std::make_unique<Document>(std::move(document))) {
    const std::vector<LayerInfo>& infos = document_->layers();
    layers_ = py::tuple(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
      layers_[i] = py::reinterpret_borrow<py::object>(classes.layer)(text(infos[i].kind_name()), text(infos[i].name),
                                                                     count(i));
    }
  }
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
    auto index = [&] {
      py::gil_scoped_release release;
      return OriginsIndex::of(*document_);
    }();
    if (!index) raise_error(for_python(std::move(index.error())));
    return OriginsIterator(layers_, std::move(*index));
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
  }
  py::class_<OriginsIterator>(m, "_OriginsIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &OriginsIterator::next);
  py::class_<TracedOrigins>(m, "_Origins")
      .def_property_readonly("layers", &TracedOrigins::layers)
      .def("origin", &TracedOrigins::origin)
      .def("origins", &TracedOrigins::origins);
}

py::object traced_origins(Document document) {
  return py::cast(new TracedOrigins(std::move(document)), py::return_value_policy::take_ownership);
}

}  // namespace plyx::python
