#include "to_python.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <datetime.h>

#include "errors.hpp"
#include "layers/path.hpp"
#include "read/datetime.hpp"
#include "tree/members.hpp"

namespace py = pybind11;

namespace plyx::python {

namespace {

// A str of `text`, valid UTF-8. Most texts of a configuration are ASCII,
// which needs no decoding: one copy into a str made for exactly that.
PyObject* make_str(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    high |= word;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  if ((high & 0x8080808080808080ull) != 0) return PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), nullptr);
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
  if (str != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(str), p, n);
  return str;
}

// A document repeats its keys (every table of an array of tables has the
// same few) and many of its short strings ("info", "true", a region's name).
// Each distinct short text becomes one str, made once and then shared by
// every place that has it: a str is immutable, so nobody can tell, and a
// shared key also spares the dicts hashing it again (a str keeps its hash).
// Long texts are rarely repeated and are made each time.
class StrCache {
 public:
  StrCache() = default;
  StrCache(const StrCache&) = delete;
  StrCache& operator=(const StrCache&) = delete;
  ~StrCache() {
    for (const Slot& slot : slots_) Py_XDECREF(slot.str);
  }

  // A new reference, or nullptr with the Python exception set.
  PyObject* get(std::string_view key) {
    if (key.size() > kMaxCached || given_up_) return make_str(key);
    // The bytes of the key and its length, zero-padded: two words to hash
    // and compare.
    std::uint64_t packed[2] = {0, 0};
    std::memcpy(packed, key.data(), key.size());
    reinterpret_cast<unsigned char*>(packed)[15] = static_cast<unsigned char>(key.size());
    if (slots_.empty()) slots_.resize(kFirstSlots);
    std::size_t mask = slots_.size() - 1;
    std::uint64_t mixed = (packed[0] ^ (packed[1] * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
    for (std::size_t i = static_cast<std::size_t>(mixed >> 32) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.str == nullptr) {
        // Texts that are nearly all distinct (names, ids) would only be
        // looked up in vain: a cache that has found few of them again stops
        // being asked.
        if (++misses_ > kTrial && misses_ > 3 * hits_) given_up_ = true;
        PyObject* str = make_str(key);
        if (str == nullptr || used_ >= kMaxEntries) return str;
        slot = Slot{packed[0], packed[1], str};
        Py_INCREF(str);
        if (++used_ * 2 > slots_.size()) grow();
        return str;
      }
      if (slot.words[0] == packed[0] && slot.words[1] == packed[1]) {
        ++hits_;
        Py_INCREF(slot.str);
        return slot.str;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t words[2];
    PyObject* str;
  };
  static constexpr std::size_t kMaxCached = 15;
  static constexpr std::size_t kFirstSlots = 64;
  // A document of distinct texts (ids) would only fill the cache: past this
  // many it stops taking new ones.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
  static constexpr std::size_t kTrial = 4096;

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.str == nullptr) continue;
      std::uint64_t mixed = (slot.words[0] ^ (slot.words[1] * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
      std::size_t i = static_cast<std::size_t>(mixed >> 32) & mask;
      while (slots_[i].str != nullptr) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t hits_ = 0;
  std::size_t misses_ = 0;
  bool given_up_ = false;
};

class Converter {
 public:
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    for (auto& [minutes, zone] : zones_) Py_DECREF(zone);
  }

  // A new reference; nullptr when a Python call failed (its exception is
  // set) or when a value has no Python form (failed() then says why).
  PyObject* convert(const Value& v) {
    switch (v.kind()) {
      case Kind::Null: Py_RETURN_NONE;
      case Kind::Bool:
        if (v.unchecked_bool()) Py_RETURN_TRUE;
        Py_RETURN_FALSE;
      case Kind::Number:
        switch (v.num_form()) {
          case NumForm::Int: return PyLong_FromLongLong(v.unchecked_int());
          case NumForm::UInt: return PyLong_FromUnsignedLongLong(v.unchecked_uint());
          case NumForm::Float: return PyFloat_FromDouble(v.unchecked_float());
        }
        break;
      case Kind::String: return strings_.get(v.unchecked_string());
      case Kind::Datetime: return datetime(v.unchecked_string());
      case Kind::Array: return array(v.unchecked_array());
      case Kind::Object: return object(v.unchecked_object());
    }
    Py_RETURN_NONE;
  }

  bool failed() const { return !failure_what_.empty(); }
  // The message for the value that had no Python form, placed under `base`.
  std::string failure(std::string_view base) const {
    std::string where(base);
    std::string below = render_path(std::vector<Seg>(failure_path_.rbegin(), failure_path_.rend()));
    if (!where.empty() && !below.empty() && below.front() != '[') where += '.';
    where += below;
    std::string message = failure_what_;
    if (!where.empty()) message += " at `" + where + "`";
    return message + " has no Python form: " + failure_why_;
  }

 private:
  PyObject* object(const Map& map) {
    PyObject* dict = _PyDict_NewPresized(static_cast<Py_ssize_t>(map.size()));
    if (dict == nullptr) return nullptr;
    for (const MapEntry& entry : entries(map)) {
      PyObject* value = convert(entry.value);
      if (value == nullptr) {
        if (failed()) failure_path_.push_back(Seg::key(std::string(entry.key.view())));
        Py_DECREF(dict);
        return nullptr;
      }
      PyObject* key = keys_.get(entry.key.view());
      int status = key == nullptr ? -1 : PyDict_SetItem(dict, key, value);
      Py_XDECREF(key);
      Py_DECREF(value);
      if (status < 0) {
        Py_DECREF(dict);
        return nullptr;
      }
    }
    return dict;
  }

  PyObject* array(const Array& elements) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(elements.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      PyObject* element = convert(elements[i]);
      if (element == nullptr) {
        if (failed()) failure_path_.push_back(Seg::index(i));
        Py_DECREF(list);  // the slots not yet filled are null, which a list may hold
        return nullptr;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), element);
    }
    return list;
  }

  PyObject* datetime(std::string_view text) {
    auto parts = toml::parse_datetime(text);
    if (!parts) return fail("date-time `" + std::string(text) + "`", "it is not a TOML date-time");
    if (parts->has_date && parts->year < 1) {
      return fail("date-time `" + std::string(text) + "`", "Python's dates start at year 1");
    }
    if (parts->has_time && parts->second == 60) {
      return fail("date-time `" + std::string(text) + "`", "Python's times have no leap second");
    }
    // Python keeps microseconds: the digits past them are dropped, as
    // Python's own TOML reader drops them.
    int micro = static_cast<int>(parts->nanos / 1000);
    if (!parts->has_time) return PyDate_FromDate(parts->year, parts->month, parts->day);
    if (!parts->has_date) return PyTime_FromTime(parts->hour, parts->minute, parts->second, micro);
    PyObject* zone = Py_None;
    switch (parts->offset) {
      case toml::DatetimeParts::Offset::None: break;
      case toml::DatetimeParts::Offset::Z: zone = PyDateTime_TimeZone_UTC; break;
      case toml::DatetimeParts::Offset::Minutes:
        zone = offset_zone(parts->offset_minutes);
        if (zone == nullptr) return nullptr;
        break;
    }
    return PyDateTimeAPI->DateTime_FromDateAndTime(parts->year, parts->month, parts->day, parts->hour,
                                                   parts->minute, parts->second, micro, zone,
                                                   PyDateTimeAPI->DateTimeType);
  }

  // Borrowed: the converter keeps one zone per offset.
  PyObject* offset_zone(int minutes) {
    for (auto& [m, zone] : zones_) {
      if (m == minutes) return zone;
    }
    PyObject* delta = PyDelta_FromDSU(0, minutes * 60, 0);
    if (delta == nullptr) return nullptr;
    // Offset zero is datetime.timezone.utc, as Python's TOML reader gives.
    PyObject* zone = PyTimeZone_FromOffset(delta);
    Py_DECREF(delta);
    if (zone == nullptr) return nullptr;
    zones_.emplace_back(minutes, zone);
    return zone;
  }

  PyObject* fail(std::string what, std::string why) {
    failure_what_ = std::move(what);
    failure_why_ = std::move(why);
    return nullptr;
  }

  StrCache keys_;
  StrCache strings_;
  std::vector<std::pair<int, PyObject*>> zones_;
  std::string failure_what_;
  std::string failure_why_;
  std::vector<Seg> failure_path_;  // innermost step first
};

}  // namespace

void init_to_python() {
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
}

// The cyclic garbage collector is paused while a document is built: the
// objects made are all reachable from the result, so each collection that
// their allocations would set off (one per 700 containers, and full ones as
// the total grows) would only walk them to find nothing. They are left to
// the collector's youngest generation, which looks at them once afterwards.
#if PY_VERSION_HEX < 0x030A0000
// Python 3.9 has no C functions for this: the gc module's do the same. A
// pending exception is kept aside, and any of their own ignored.
int gc_call(const char* name) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  int answer = 0;
  if (PyObject* gc = PyImport_ImportModule("gc")) {
    if (PyObject* result = PyObject_CallMethod(gc, name, nullptr)) {
      answer = PyObject_IsTrue(result);
      Py_DECREF(result);
    }
    Py_DECREF(gc);
  }
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  return answer == 1;
}
int PyGC_Disable() {
  int was_enabled = gc_call("isenabled");
  gc_call("disable");
  return was_enabled;
}
int PyGC_Enable() { return gc_call("enable"); }
#endif

class CollectorPause {
 public:
  CollectorPause() : was_enabled_(PyGC_Disable()) {}
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }

 private:
  int was_enabled_;
};

py::object to_python(const Value& value, std::string_view path) {
  CollectorPause pause;
  Converter converter;
  PyObject* result = converter.convert(value);
  if (result == nullptr) {
    if (converter.failed()) raise_own("Unrepresentable", converter.failure(path));
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(result);
}

}  // namespace plyx::python
