/*
 * Builds a document tree from a Python mapping by recursive descent. from_python checks the top
 * level, then Converter::convert picks a branch by type, and containers call convert again for
 * what they hold. A false result means either that a Python exception is set or that fail() has
 * recorded a reason; failed() tells the two apart. As a recorded failure unwinds, each container
 * adds its own step to path_, from which failure() names the place. init_from_python must run
 * first, because the date checks and the mapping test use what it loads.
 */
#include "from_python.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <datetime.h>
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "layers/path.hpp"
#include "read/datetime.hpp"

namespace py = pybind11;

#if PY_VERSION_HEX < 0x030A0000
// Python 3.9's datetime.h has the fields but not these accessors.
#define PyDateTime_DATE_GET_TZINFO(o) \
  (reinterpret_cast<PyDateTime_DateTime*>(o)->hastzinfo ? reinterpret_cast<PyDateTime_DateTime*>(o)->tzinfo : Py_None)
// The flag is read first because an object without a zone is allocated without the tzinfo field.
#define PyDateTime_TIME_GET_TZINFO(o) \
  (reinterpret_cast<PyDateTime_Time*>(o)->hastzinfo ? reinterpret_cast<PyDateTime_Time*>(o)->tzinfo : Py_None)
#endif

namespace plyx::python {

namespace {

// Shown when a type is refused, so it has to keep step with the branches of convert().
constexpr const char* kHeld =
    "plyx holds dict and other mappings with str keys, list, tuple, str, int, float, bool, None, "
    "datetime.datetime, datetime.date and datetime.time";

PyObject* abc_mapping = nullptr;  // collections.abc.Mapping, held for the life of the process

std::string type_name(PyObject* o) { return Py_TYPE(o)->tp_name; }

// One Converter serves one document: the recorded failure and its path are not reset between
// calls.
class Converter {
 public:
  explicit Converter(Builder& builder) : builder_(builder) {}

  // False when a Python call failed (its exception is set) or when a value
  // cannot be written (failed() then says why).
  bool convert(PyObject* o, Value& out) {
    // The bool test must precede the int test, since bool is a subclass of int and True would
    // otherwise become 1. These checks accept subclasses too, so an IntEnum member is converted as
    // its integer.
    if (o == Py_None) {
      out = Value::null();
    } else if (PyBool_Check(o)) {
      out = Value::boolean(o == Py_True);
    } else if (PyLong_Check(o)) {
      return integer(o, out);
    } else if (PyFloat_Check(o)) {
      out = Value::floating(PyFloat_AS_DOUBLE(o));
    } else if (PyUnicode_Check(o)) {
      auto text = utf8(o);
      if (!text) return false;
      out = builder_.string(*text);
    } else if (PyDateTime_Check(o) || PyDate_Check(o) || PyTime_Check(o)) {
      return datetime(o, out);
    } else if (PyList_Check(o) || PyTuple_Check(o)) {
      return nested([&] { return array(o, out); });
    } else if (PyDict_Check(o)) {
      return nested([&] { return dict(o, out); });
    } else {
      // This comes last because isinstance on an abstract class can run Python code, which may be
      // slow and may raise; that is the negative result. Dicts have been handled above and skip
      // it.
      int mapping = PyObject_IsInstance(o, abc_mapping);
      if (mapping < 0) return false;
      if (mapping == 0) {
        return fail("UnsupportedType", "a value of type " + type_name(o), "it has no document form: " + std::string(kHeld));
      }
      return nested([&] { return other_mapping(o, out); });
    }
    return true;
  }

  bool failed() const { return !kind_.empty(); }
  const std::string& kind() const { return kind_; }
  // The steps were recorded from the inside out, so they are reversed here: a bad first element of
  // the list under "a" leaves index 0, then key "a", and is reported as "a" followed by 0. When
  // the root itself fails there is no step and the "at" part is left out.
  std::string failure() const {
    std::string message = what_;
    std::string where = render_path(std::vector<Seg>(path_.rbegin(), path_.rend()));
    if (!where.empty()) message += " at `" + where + "`";
    return message + ": " + why_;
  }

 private:
  bool integer(PyObject* o, Value& out) {
    int overflow = 0;
    long long i = PyLong_AsLongLongAndOverflow(o, &overflow);
    // -1 is also a valid integer, so only a pending exception makes it a failure.
    if (i == -1 && PyErr_Occurred()) return false;
    if (overflow == 0) {
      out = Value::integer(i);
      return true;
    }
    // Integers from 2**63 to 2**64-1 get a second try as unsigned. The largest of them equals the
    // error value -1, so the pending exception decides again. An integer below -2**63 skips this
    // and is refused.
    if (overflow > 0) {
      unsigned long long u = PyLong_AsUnsignedLongLong(o);
      if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        out = Value::uinteger(u);
        return true;
      }
      if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
      // The overflow is expected and is reported below in other words; it must be cleared before
      // more Python calls are made.
      PyErr_Clear();
    }
    // Python refuses to print an integer of thousands of digits: a huge one
    // is named by its size.
    PyObject* bits = PyObject_CallMethod(o, "bit_length", nullptr);
    if (bits == nullptr) return false;
    long long n = PyLong_AsLongLong(bits);
    Py_DECREF(bits);
    std::string what = "an integer of " + std::to_string(n) + " bits";
    // 256 bits are at most 78 decimal digits, well within what Python prints. So 2**64, with 65
    // bits, is shown in digits, while 10**100 is "an integer of 333 bits".
    if (n <= 256) {
      PyObject* digits = PyObject_Str(o);
      if (digits == nullptr) return false;
      // The characters belong to `digits`, so they are copied into `what` before the reference is
      // dropped.
      what = std::string("integer ") + PyUnicode_AsUTF8(digits);
      Py_DECREF(digits);
    }
    return fail("Unrepresentable", what, "plyx holds integers from -2**63 to 2**64-1");
  }

  // The text of a str, or nothing when it cannot be UTF-8 (lone surrogates).
  std::optional<std::string_view> utf8(PyObject* o) {
    // The view returned points into UTF-8 text cached in the str itself, so it is valid only while
    // the caller keeps that str alive.
    Py_ssize_t size = 0;
    const char* p = PyUnicode_AsUTF8AndSize(o, &size);
    if (p == nullptr) {
      // Both failures return nothing, but another exception, such as MemoryError, stays set for
      // Python, while the encoding error is replaced by a recorded reason.
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
      PyErr_Clear();
      fail("Unrepresentable", "a string", "it holds a lone surrogate, which UTF-8 cannot encode");
      return std::nullopt;
    }
    return std::string_view(p, static_cast<std::size_t>(size));
  }

  // Two flags cover three types: a datetime sets both, a date only has_date, a time only has_time.
  // A datetime and a time are laid out differently in memory, so each field is read with the
  // accessor of its own type.
  bool datetime(PyObject* o, Value& out) {
    toml::DatetimeParts parts;
    bool has_date = PyDate_Check(o) != 0;  // a datetime is a date too
    bool has_time = PyDateTime_Check(o) || PyTime_Check(o);
    if (has_date) {
      parts.has_date = true;
      parts.year = PyDateTime_GET_YEAR(o);
      parts.month = PyDateTime_GET_MONTH(o);
      parts.day = PyDateTime_GET_DAY(o);
    }
    if (has_time) {
      bool is_datetime = has_date;
      // The seconds count as present even when they are zero, because Python does not record
      // whether they were given.
      parts.has_time = parts.has_second = true;
      parts.hour = is_datetime ? PyDateTime_DATE_GET_HOUR(o) : PyDateTime_TIME_GET_HOUR(o);
      parts.minute = is_datetime ? PyDateTime_DATE_GET_MINUTE(o) : PyDateTime_TIME_GET_MINUTE(o);
      parts.second = is_datetime ? PyDateTime_DATE_GET_SECOND(o) : PyDateTime_TIME_GET_SECOND(o);
      int micro = is_datetime ? PyDateTime_DATE_GET_MICROSECOND(o) : PyDateTime_TIME_GET_MICROSECOND(o);
      parts.has_fraction = micro != 0;
      // Python counts microseconds and the parts hold nanoseconds: 250000 becomes 250000000. The
      // largest, 999999000, fits in 32 bits.
      parts.nanos = static_cast<std::uint32_t>(micro) * 1000u;
      PyObject* zone = is_datetime ? PyDateTime_DATE_GET_TZINFO(o) : PyDateTime_TIME_GET_TZINFO(o);
      if (zone != Py_None) {
        if (!is_datetime) {
          return fail("Unrepresentable", "a time with a time zone", "TOML's local times have no offset");
        }
        if (!offset(o, parts)) return false;
      }
    }
    out = builder_.datetime(toml::canonical_text(parts, buffer_));
    return true;
  }

  // The offset of an aware datetime, as utcoffset() gives it for that
  // instant; a zone that gives none leaves the date-time local.
  bool offset(PyObject* o, toml::DatetimeParts& parts) {
    PyObject* delta = PyObject_CallMethod(o, "utcoffset", nullptr);
    if (delta == nullptr) return false;
    if (delta == Py_None) {
      Py_DECREF(delta);
      return true;
    }
    if (!PyDelta_Check(delta)) {
      Py_DECREF(delta);
      PyErr_SetString(PyExc_TypeError, "utcoffset() did not return a timedelta");
      return false;
    }
    // A timedelta keeps its seconds positive and puts the sign in the days: five hours behind UTC
    // is -1 day and 68400 seconds, which add up to -18000 seconds, or -300 minutes.
    long seconds = PyDateTime_DELTA_GET_DAYS(delta) * 86400L + PyDateTime_DELTA_GET_SECONDS(delta);
    int micro = PyDateTime_DELTA_GET_MICROSECONDS(delta);
    Py_DECREF(delta);
    // An offset of 5:30:15 is 19815 seconds, which leaves 15 over a whole minute and is refused
    // rather than rounded.
    if (micro != 0 || seconds % 60 != 0) {
      return fail("Unrepresentable", "a datetime", "its offset is not a whole number of minutes, as TOML's are");
    }
    // An offset of zero is marked Z, whichever zone it came from.
    parts.offset = seconds == 0 ? toml::DatetimeParts::Offset::Z : toml::DatetimeParts::Offset::Minutes;
    parts.offset_minutes = static_cast<int>(seconds / 60);
    return true;
  }

  bool array(PyObject* o, Value& out) {
    bool list = PyList_Check(o);
    Py_ssize_t n = list ? PyList_GET_SIZE(o) : PyTuple_GET_SIZE(o);
    // For a list this length is only the expected one, as the loop reads the current size again; a
    // tuple's length cannot change.
    out = builder_.array(static_cast<std::size_t>(n));
    Array& elements = TreeAccess::array(out);
    // A list is read by index each time: Python code that runs on the way
    // (a time zone's utcoffset) could change its length.
    for (Py_ssize_t i = 0; i < (list ? PyList_GET_SIZE(o) : n); ++i) {
      PyObject* item = list ? PyList_GET_ITEM(o, i) : PyTuple_GET_ITEM(o, i);
      // The list lends its item without a reference. Python code run by convert could remove it
      // from the list, so it is held until the conversion is over.
      Py_INCREF(item);
      Value element;
      bool ok = convert(item, element);
      Py_DECREF(item);
      if (!ok) {
        // The step is added only to a recorded failure; a Python exception goes out as it is,
        // without the path.
        if (failed()) path_.push_back(Seg::index(static_cast<std::uint64_t>(i)));
        return false;
      }
      builder_.append(elements, std::move(element), Mark{});
    }
    return true;
  }

  // Shared by dict() and other_mapping(). When the key itself is refused, no step is added for it,
  // so the message names the mapping that holds the key.
  bool member(PyObject* key, PyObject* value, Map& members) {
    if (!PyUnicode_Check(key)) {
      return fail("UnsupportedType", "a key of type " + type_name(key), "keys must be str");
    }
    auto text = utf8(key);
    if (!text) return false;
    Value converted;
    if (!convert(value, converted)) {
      // The key is copied because the path is read after the conversion has unwound, when the str
      // behind `text` may be gone.
      if (failed()) path_.push_back(Seg::key(std::string(*text)));
      return false;
    }
    // Inserted, not appended: a mapping's keys are distinct as Python
    // compares them, and str subclasses may compare otherwise than by text.
    members.insert(*text, std::move(converted));
    return true;
  }

  bool dict(PyObject* o, Value& out) {
    out = builder_.object(static_cast<std::size_t>(PyDict_GET_SIZE(o)));
    Map& members = TreeAccess::object(out);
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(o, &pos, &key, &value)) {
      // PyDict_Next lends both objects, and converting the value may run Python code that drops
      // them from the dict, so they are held meanwhile.
      Py_INCREF(key);
      Py_INCREF(value);
      bool ok = member(key, value, members);
      Py_DECREF(key);
      Py_DECREF(value);
      if (!ok) return false;
    }
    return true;
  }

  bool other_mapping(PyObject* o, Value& out) {
    // This is a new list, separate from the mapping, which keeps the pairs alive through the loop;
    // so the items need no references of their own here.
    PyObject* items = PyMapping_Items(o);
    if (items == nullptr) return false;
    Py_ssize_t n = PyList_GET_SIZE(items);
    out = builder_.object(static_cast<std::size_t>(n));
    Map& members = TreeAccess::object(out);
    bool ok = true;
    for (Py_ssize_t i = 0; ok && i < n; ++i) {
      PyObject* item = PyList_GET_ITEM(items, i);
      // items() is ordinary Python code and may yield anything, so the shape is checked before the
      // unchecked tuple access below.
      if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
        PyErr_SetString(PyExc_TypeError, "a mapping's items() gave something other than pairs");
        ok = false;
        break;
      }
      ok = member(PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1), members);
    }
    // Reached on success and on failure alike: the loop ends through `ok` instead of returning, so
    // the list is released once.
    Py_DECREF(items);
    return ok;
  }

  // A container, under Python's own recursion limit: a list that holds
  // itself ends in RecursionError, as it does for json.dumps, instead of
  // overflowing the stack.
  template <class Convert>
  bool nested(Convert convert_container) {
    // On failure the call has set RecursionError and there is nothing to leave, so
    // Py_LeaveRecursiveCall is paired only with a successful entry.
    if (Py_EnterRecursiveCall(" while converting a document for plyx.dumps")) return false;
    bool ok = convert_container();
    Py_LeaveRecursiveCall();
    return ok;
  }

  // Returns false so that callers can record and return in one statement. `kind` must not be
  // empty, since failed() tests just that.
  bool fail(std::string kind, std::string what, std::string why) {
    kind_ = std::move(kind);
    what_ = std::move(what);
    why_ = std::move(why);
    return false;
  }

  Builder& builder_;
  // Scratch space lent to canonical_text, kept here so that one string serves all date-times of a
  // document.
  std::string buffer_;
  std::string kind_;
  std::string what_;
  std::string why_;
  std::vector<Seg> path_;  // innermost step first
};

}  // namespace

void init_from_python() {
  // The datetime macros read a pointer that is static to each source file, so the import has to
  // happen in this one. On failure the pointer stays null and a Python exception is set.
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  if (abc_mapping == nullptr) {
    // collections.abc's own module, which the interpreter loads at start: importing collections.abc
    // would import collections too, a few milliseconds of `import plyx` for nothing.
    abc_mapping = py::object(py::module_::import("_collections_abc").attr("Mapping")).release().ptr();
  }
}

Value from_python(PyObject* document, Builder& builder) {
  Converter converter(builder);
  // Checked here because convert() accepts a list or a plain number, which may stand inside a
  // document but not as its top level.
  if (!PyDict_Check(document)) {
    int mapping = PyObject_IsInstance(document, abc_mapping);
    if (mapping < 0) throw py::error_already_set();
    if (mapping == 0) {
      raise_own("UnsupportedType", "a document is a mapping (its top level is an object), not a value of type " +
                                       type_name(document));
    }
  }
  Value root;
  if (!converter.convert(document, root)) {
    // raise_own does not return, so the line after it is reached only when Python's own exception
    // is pending, which error_already_set then picks up.
    if (converter.failed()) raise_own(converter.kind(), converter.failure());
    throw py::error_already_set();
  }
  return root;
}

}  // namespace plyx::python
