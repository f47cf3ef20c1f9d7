// plyx._plyx: the library's requests for Python. The package's __init__.py
// gives these functions their keyword arguments and documentation; here
// every argument is positional.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "tree/arena.hpp"
#include "errors.hpp"
#include "format.hpp"
#include "from_python.hpp"
#include "origins.hpp"
#include "plyx/env.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/request.hpp"
#include "to_python.hpp"

namespace py = pybind11;

namespace plyx::python {

namespace {

// A str's UTF-8 text; nothing when it holds lone surrogates, as os.environ's
// values do for bytes that are not UTF-8.
std::optional<std::string> utf8_or_nothing(py::handle s) {
  Py_ssize_t size = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
  if (p == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(p, static_cast<std::size_t>(size));
}

std::string utf8(py::handle s) {
  Py_ssize_t size = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
  if (p == nullptr) throw py::error_already_set();
  return std::string(p, static_cast<std::size_t>(size));
}

std::string describe(py::handle o) { return Py_TYPE(o.ptr())->tp_name; }

[[noreturn]] void type_error(const std::string& message) { throw py::type_error(message); }

// The environment of one request, copied out of Python before the library
// runs without the GIL. Variables whose name or value is not UTF-8 are left
// out: the library sees them as unset, as it does in the program.
void add_vars(MapEnv& env, py::handle mapping, bool checked) {
  py::object items = py::reinterpret_steal<py::object>(PyMapping_Items(mapping.ptr()));
  if (!items) throw py::error_already_set();
  for (py::handle item : items) {
    py::handle name = PyTuple_GET_ITEM(item.ptr(), 0);
    py::handle value = PyTuple_GET_ITEM(item.ptr(), 1);
    if (checked && (!PyUnicode_Check(name.ptr()) || !PyUnicode_Check(value.ptr()))) {
      type_error("env must map str to str, not " + describe(name) + " to " + describe(value));
    }
    auto n = utf8_or_nothing(name);
    auto v = utf8_or_nothing(value);
    if (n && v) env.set(std::move(*n), std::move(*v));
  }
}

// env: a mapping of str to str, or an iterable of (name, value) pairs, as
// dict() takes them. A list passes PyMapping_Check but has no items(), so
// anything but a dict goes through dict() first.
MapEnv snapshot_env(py::handle env, bool interpolate) {
  MapEnv snapshot;
  if (!env.is_none()) {
    const std::string wrong = "env must be a mapping of str to str or an iterable of (name, value) pairs, not ";
    py::object mapping = py::reinterpret_borrow<py::object>(env);
    if (!PyDict_Check(env.ptr())) {
      if (PyUnicode_Check(env.ptr()) || PyBytes_Check(env.ptr())) type_error(wrong + describe(env));
      auto* dict_type = reinterpret_cast<PyObject*>(&PyDict_Type);
      mapping = py::reinterpret_steal<py::object>(PyObject_CallOneArg(dict_type, env.ptr()));
      if (!mapping) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError)) {
          throw py::error_already_set();
        }
        PyErr_Clear();
        type_error(wrong + describe(env));
      }
    }
    add_vars(snapshot, mapping, true);
  } else if (interpolate) {
    add_vars(snapshot, py::module_::import("os").attr("environ"), false);
  }
  return snapshot;
}

std::optional<Format> format_argument(py::handle format, const char* what, bool optional) {
  if (optional && format.is_none()) return std::nullopt;
  if (!PyUnicode_Check(format.ptr())) {
    type_error(std::string(what) + " must be 'json' or 'toml'" + (optional ? " or None" : "") + ", not " +
               describe(format));
  }
  if (auto f = format_from_name(utf8(format))) return f;
  throw py::value_error(std::string(what) + " must be 'json' or 'toml'" + (optional ? " or None" : "") + ", not " +
                        py::repr(format).cast<std::string>());
}

bool is_one_path(py::handle p) {
  return PyUnicode_Check(p.ptr()) || PyBytes_Check(p.ptr()) || PyObject_HasAttrString(p.ptr(), "__fspath__");
}

// The bytes of a path, as os functions pass them to the system.
std::string fs_path(py::handle p) {
  py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(p.ptr()));
  if (!path) throw py::error_already_set();
  if (PyUnicode_Check(path.ptr())) {
    path = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
    if (!path) throw py::error_already_set();
  }
  std::string bytes(PyBytes_AS_STRING(path.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(path.ptr())));
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte in a path");
  return bytes;
}

std::vector<Source> sources(py::handle paths, std::optional<Format> format) {
  std::vector<Source> layers;
  auto add = [&](py::handle p) { layers.push_back(Source::argument(fs_path(p), format)); };
  if (is_one_path(paths)) {
    add(paths);
  } else {
    for (py::handle p : py::iter(paths)) add(p);
  }
  return layers;
}

std::vector<std::string> overrides(py::handle set) {
  std::vector<std::string> texts;
  auto add = [&](py::handle expression) {
    if (!PyUnicode_Check(expression.ptr())) type_error("set takes str expressions, not " + describe(expression));
    texts.push_back(utf8(expression));
  };
  if (PyUnicode_Check(set.ptr())) {
    add(set);
  } else {
    for (py::handle expression : py::iter(set)) add(expression);
  }
  return texts;
}

// Schemas compiled by any load of the process, kept while their files stay
// as they were.
SchemaCache& schemas() {
  static SchemaCache* cache = new SchemaCache;  // never destroyed: loads may run at exit
  return *cache;
}

// schema: None, or (path, [(uri prefix, directory), ...], formats) as the
// package's _schema_args makes it.
void add_schema(RequestOptions& options, py::handle schema) {
  if (schema.is_none()) return;
  options.schema = fs_path(PyTuple_GET_ITEM(schema.ptr(), 0));
  for (py::handle pair : py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(schema.ptr(), 1))) {
    options.schema_maps.emplace_back(utf8(PyTuple_GET_ITEM(pair.ptr(), 0)), fs_path(PyTuple_GET_ITEM(pair.ptr(), 1)));
  }
  options.schema_formats = PyObject_IsTrue(PyTuple_GET_ITEM(schema.ptr(), 2)) == 1;
}

Prepared request_of(std::vector<Source> layers, py::handle set, bool interpolate, bool strict, bool shallow,
                    bool origins = false, py::handle schema = py::none()) {
  RequestOptions options;
  options.layers = std::move(layers);
  options.set = overrides(set);
  options.strict = strict;
  options.shallow = shallow;
  options.interpolate = interpolate;
  // Layers are read, not mapped: mapping would install a process-wide SIGBUS
  // handler, which a module should not do to the interpreter that imports it.
  options.map_files = false;
  options.track_origins = origins;
  add_schema(options, schema);
  auto prepared = [&] {
    py::gil_scoped_release release;
    return prepare(std::move(options), &schemas());
  }();
  if (!prepared) raise_error(for_python(std::move(prepared.error())));
  return std::move(*prepared);
}

// The document, built without the GIL; with a schema, one that holds to it.
Document build_document(const Prepared& prepared, const Env& env) {
  std::optional<Rejection> rejected;
  BuildResult built = [&] {
    py::gil_scoped_release release;
    auto document = build(prepared.request, env);
    if (document) rejected = check(prepared, *document, env);
    return document;
  }();
  if (!built) raise_error(for_python(std::move(built.error())));
  if (rejected) raise_rejection(*rejected);
  return std::move(*built);
}

// A big document's memory is given back without the GIL too.
void drop(Document document) {
  py::gil_scoped_release release;
  Document gone = std::move(document);
}

// The dict; with origins, (the dict, an _Origins that keeps the document),
// which the package makes a plyx.Traced.
py::object answer(Document document, bool origins) {
  py::object data = to_python(document.root());
  if (origins) return py::make_tuple(data, traced_origins(std::move(document)));
  drop(std::move(document));
  return data;
}

py::object load(py::handle paths, py::handle set, bool interpolate, bool strict, bool shallow,
                py::handle input_format, py::handle env, bool origins, py::handle schema) {
  auto format = format_argument(input_format, "input_format", true);
  Prepared prepared = request_of(sources(paths, format), set, interpolate, strict, shallow, origins, schema);
  MapEnv snapshot = snapshot_env(env, interpolate);
  return answer(build_document(prepared, snapshot), origins);
}

py::object loads(py::handle text, py::handle format, py::handle name, py::handle set, bool interpolate, bool strict,
                 bool shallow, py::handle env, bool origins, py::handle schema) {
  Format f = *format_argument(format, "format", false);
  if (!PyUnicode_Check(name.ptr())) type_error("name must be a str, not " + describe(name));
  std::string bytes;
  if (PyBytes_Check(text.ptr())) {
    bytes.assign(PyBytes_AS_STRING(text.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr())));
  } else if (PyUnicode_Check(text.ptr())) {
    if (auto encoded = utf8_or_nothing(text)) {
      bytes = std::move(*encoded);
    } else {
      // Lone surrogates: the library is handed the bytes and refuses them
      // as text that is not UTF-8, as it would a file.
      py::object raw = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
      if (!raw) throw py::error_already_set();
      bytes.assign(PyBytes_AS_STRING(raw.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(raw.ptr())));
    }
  } else {
    type_error("loads takes str or bytes, not " + describe(text));
  }
  std::vector<Source> layers;
  layers.push_back(Source::in_memory(utf8(name), std::move(bytes), f));
  Prepared prepared = request_of(std::move(layers), set, interpolate, strict, shallow, origins, schema);
  MapEnv snapshot = snapshot_env(env, interpolate);
  return answer(build_document(prepared, snapshot), origins);
}

py::object get(py::handle paths, py::handle path, bool has_default, py::object fallback, py::handle set,
               bool interpolate, bool strict, bool shallow, py::handle input_format, py::handle env) {
  if (!PyUnicode_Check(path.ptr())) type_error("path must be a str, not " + describe(path));
  std::string where = utf8(path);
  auto format = format_argument(input_format, "input_format", true);
  Prepared prepared = request_of(sources(paths, format), set, interpolate, strict, shallow);
  MapEnv snapshot = snapshot_env(env, interpolate);
  Document document = build_document(prepared, snapshot);
  auto found = detail::locate(document.root(), where);
  if (!found) raise_error(for_python(std::move(found.error())));
  py::object result;
  if (*found != nullptr) {
    result = to_python(**found, where);
  } else if (has_default) {
    result = std::move(fallback);
  } else {
    raise_error(detail::not_found(where));
  }
  drop(std::move(document));
  return result;
}

py::object dumps(py::handle obj, py::handle format, bool pretty, py::handle null_as) {
  Format f = *format_argument(format, "format", false);
  std::optional<std::string> null_text;
  if (!null_as.is_none()) {
    if (!PyUnicode_Check(null_as.ptr())) type_error("null_as must be a str or None, not " + describe(null_as));
    null_text = utf8(null_as);
  }
  Arena arena;
  Builder builder(arena);
  Value root = from_python(obj.ptr(), builder);
  auto text = [&] {
    py::gil_scoped_release release;
    return emit(root, f, pretty, null_text);
  }();
  if (!text) raise_error(for_python(std::move(text.error())));
  PyObject* str = PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), nullptr);
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(str);
}

// For the benchmarks: load, timing the library's part and the conversion
// apart. Returns (build seconds, conversion seconds, the dict).
py::tuple load_timed(py::handle paths, py::handle set, bool interpolate, bool strict, bool shallow,
                     py::handle input_format, py::handle env) {
  using Clock = std::chrono::steady_clock;
  auto format = format_argument(input_format, "input_format", true);
  Prepared prepared = request_of(sources(paths, format), set, interpolate, strict, shallow);
  MapEnv snapshot = snapshot_env(env, interpolate);
  auto start = Clock::now();
  Document document = build_document(prepared, snapshot);
  auto built = Clock::now();
  py::object result = to_python(document.root());
  auto converted = Clock::now();
  drop(std::move(document));
  return py::make_tuple(std::chrono::duration<double>(built - start).count(),
                        std::chrono::duration<double>(converted - built).count(), result);
}

}  // namespace

}  // namespace plyx::python

PYBIND11_MODULE(_plyx, m) {
  using namespace plyx::python;
  init_errors();
  init_to_python();
  init_from_python();
  init_origins(m);
  m.doc() = "The extension behind the plyx package: use the functions of `plyx` instead.";
  m.def("load", &load);
  m.def("loads", &loads);
  m.def("get", &get);
  m.def("dumps", &dumps);
  m.def("_load_timed", &load_timed);
}
