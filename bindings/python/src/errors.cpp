/*
 * Turns library errors into Python exceptions. raise_error follows the causes from the outermost
 * error inward, makes one tuple of each, and hands the list to the Python function `_from_chain`,
 * whose result is raised. init_errors has to run first, because raise_chain calls through the
 * pointer it fills. for_python is a separate step that the raising functions do not take, so a
 * caller that wants Python wording applies it beforehand.
 */
#include "errors.hpp"

#include <utility>
#include <vector>

#include "plyx/hints.hpp"
#include "plyx/report.hpp"

namespace py = pybind11;

namespace plyx::python {

namespace {

// Held for the life of the process: released at exit, after the interpreter
// is gone, it would be touched without it.
PyObject* from_chain = nullptr;

// Designated initializers must follow the order in which HelpWords declares its members, so a new
// entry goes in at its declared place.
constexpr HelpWords kPython{
    .format = ": pass input_format='json' or input_format='toml'",
    .set_index = "\nhelp: set= takes KEY.PATH=VALUE; an index like servers[0] can be read\n"
                 "      by a ${...} reference but never written \u2014 put the value in a file instead",
    .directory = "\nhelp: pass its files as layers, such as sorted(glob.glob('{}/*.toml'))",
    .mixed_formats = "",
    .mixed_message = "",
    .unresolved = "",
    .drop_interpolate = "\nhelp: leave interpolate off to pass `${...}` through untouched",
    .non_finite = "\nhelp: dump TOML with format='toml', which can represent inf and nan",
    .null_in_toml = "\nhelp: dump JSON with format='json', substitute with null_as='...', or remove the null",
    .integer_out_of_range = "\nhelp: TOML integers are signed 64-bit; dump JSON with format='json'",
    .schema_maps = " (schema_maps=)",
};

// What the program prints after "error: ", without the last line feed.
std::string rendered(const Error& error) {
  std::string text;
  for (const std::string& piece : render_error_chain(error)) text += piece;
  constexpr std::string_view kPrefix = "error: ";
  // Only a prefix at the very start is cut; "error: " further on in the text stays.
  if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

// Messages name files, whose names need not be UTF-8: their other bytes
// come through as os.fsdecode gives them.
py::str text(std::string_view s) {
  // A stray byte 0xFF becomes the lone surrogate U+DCFF, which os.fsencode turns back into the
  // byte. The call returns a new reference, which reinterpret_steal takes over without adding
  // another.
  PyObject* str = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

// `_from_chain` receives these by position, so their order and number must match what it unpacks.
// The location is None or (source, line, column).
py::object link(std::string_view kind, const Error& error) {
  py::object location = py::none();
  if (const auto& at = error.location()) location = py::make_tuple(text(at->source), at->line, at->column);
  return py::make_tuple(text(kind), text(error.message()), text(error.hint()), text(error.subject()), location,
                        text(rendered(error)));
}

[[noreturn]] void raise_chain(const py::list& links, const py::object& violations = py::none()) {
  // Borrowing adds a reference for this call and drops it afterwards, so the one held in
  // from_chain remains.
  py::object exception = py::reinterpret_borrow<py::object>(from_chain)(links, violations);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

}  // namespace

void init_errors() {
  // release() gives up ownership without dropping the reference, so no destructor touches it. A
  // second call finds the pointer set and does nothing.
  if (from_chain == nullptr) from_chain = py::object(py::module_::import("plyx._errors").attr("_from_chain")).release().ptr();
}

const char* kind_name(ErrorKind kind) { return error_kind_name(kind); }

Error for_python(Error error) { return with_help(std::move(error), kPython); }

void raise_error(const Error& error, const py::object& violations) {
  py::list links;
  for (const Error* e = &error; e != nullptr; e = e->cause()) links.append(link(kind_name(e->kind()), *e));
  raise_chain(links, violations);
}

void raise_own(std::string_view kind, std::string message) {
  py::list links;
  // The kind comes from the argument; the Error only carries the message into link().
  links.append(link(kind, Error(std::move(message))));
  raise_chain(links);
}

}  // namespace plyx::python
