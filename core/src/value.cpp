/*
 * Checks a value tree for what JSON or TOML cannot hold, and words the errors. to_json and to_toml
 * take a value, walk it once collecting offenders with their paths, then return either that value
 * or an error of one kind holding its entries. The entries become text only when message or
 * to_error is called, one line per offender. replace_nulls stands apart: it edits a tree in place,
 * and running it before to_toml leaves no null to refuse.
 */
#include "plyx/value.hpp"

#include <cmath>

#include "toml/datetime.hpp"

namespace plyx {

namespace {

// The NaN test has to come first: NaN > 0 is false, so a NaN would otherwise be worded as "-inf".
// Finite values are not expected; to_json collects none.
std::string float_word(double f) {
  if (std::isnan(f)) return "nan";
  return f > 0 ? "inf" : "-inf";
}

// Each entry adds a line of arrow and path, and `detail` then appends to that same line, for
// instance ": `nan`".
template <class Entries, class Detail>
std::string with_locations(std::string first_line, const Entries& entries, Detail detail) {
  for (const auto& entry : entries) {
    first_line += "\n  --> ";
    first_line += render_path(entry.path);
    detail(first_line, entry);
  }
  return first_line;
}

void no_detail(std::string&, const auto&) {}

void quoted_detail(std::string& out, std::string_view text) {
  out += ": `";
  out += text;
  out += '`';
}

// A step of the walk's current place, kept as views so that walking a big
// document allocates nothing; a SegList is built only for an offender.
struct Step {
  const Key* key;  // null for an array index
  std::size_t index;
};

// The key pointer decides the kind of segment, so the index 0 that walk stores beside a key is
// never read.
SegList to_path(const std::vector<Step>& steps) {
  SegList path;
  path.reserve(steps.size());
  for (const Step& s : steps) path.push_back(s.key ? Seg::key(s.key->str()) : Seg::index(s.index));
  return path;
}

// Depth-first, each value before its contents.
template <class Visit>
void walk(const Value& value, std::vector<Step>& path, Visit& visit) {
  visit(value, path);
  if (value.is_array()) {
    const Array& elements = value.as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      path.push_back({nullptr, i});
      walk(elements[i], path, visit);
      path.pop_back();
    }
  } else if (value.is_object()) {
    for (const Map::Entry& member : value.as_object()) {
      // The step points at the key inside the tree, so the tree must stay unchanged during the
      // walk. The pop afterwards gives the next sibling the parent's path again.
      path.push_back({&member.key, 0});
      walk(member.value, path, visit);
      path.pop_back();
    }
  }
}

}  // namespace

std::string NonFiniteFloat::message() const {
  return with_locations("cannot serialize non-finite number to JSON", entries,
                        [](std::string& out, const Entry& e) { quoted_detail(out, float_word(e.value)); });
}

Error NonFiniteFloat::to_error() const { return Error(ErrorKind::NonFiniteFloat, message()); }

std::string NullInToml::message() const {
  return with_locations("cannot serialize null to TOML", entries,
                        [](std::string& out, const Entry& e) { no_detail(out, e); });
}

std::string IntegerOutOfRange::message() const {
  return with_locations("cannot serialize integer to TOML", entries,
                        [](std::string& out, const Entry& e) { quoted_detail(out, std::to_string(e.value)); });
}

std::string BadDatetime::message() const {
  return with_locations("cannot serialize datetime to TOML", entries,
                        [](std::string& out, const Entry& e) { quoted_detail(out, e.text); });
}

std::string TomlError::message() const {
  return std::visit([](const auto& e) { return e.message(); }, error);
}

Error TomlError::to_error() const {
  // The last branch takes whatever the two tests leave, so a new alternative in the variant needs
  // its own test here or it is reported as BadDatetime.
  ErrorKind kind = std::holds_alternative<NullInToml>(error)          ? ErrorKind::NullInToml
                   : std::holds_alternative<IntegerOutOfRange>(error) ? ErrorKind::IntegerOutOfRange
                                                                      : ErrorKind::BadDatetime;
  return Error(kind, message());
}

std::expected<Value, NonFiniteFloat> to_json(Value value) {
  NonFiniteFloat error;
  std::vector<Step> path;
  auto visit = [&](const Value& v, const std::vector<Step>& at) {
    if (v.is_number() && v.num_form() == NumForm::Float && !std::isfinite(v.as_float())) {
      error.entries.push_back({to_path(at), v.as_float()});
    }
  };
  walk(value, path, visit);
  if (!error.entries.empty()) return std::unexpected(std::move(error));
  return value;
}

std::expected<Value, TomlError> to_toml(Value value) {
  NullInToml nulls;
  IntegerOutOfRange integers;
  BadDatetime datetimes;
  std::vector<Step> path;
  auto visit = [&](const Value& v, const std::vector<Step>& at) {
    if (v.is_null()) {
      nulls.entries.push_back({to_path(at)});
    } else if (v.is_number() && v.num_form() == NumForm::UInt) {
      // The form decides, not the size: a number held as UInt is refused, while floats pass,
      // infinite ones included.
      integers.entries.push_back({to_path(at), v.as_uint()});
    } else if (v.is_datetime() && !toml::parse_datetime(v.as_string())) {
      datetimes.entries.push_back({to_path(at), std::string(v.as_string())});
    }
  };
  walk(value, path, visit);
  // One kind is reported at a time, nulls first. With two nulls and one bad datetime, the caller
  // gets a NullInToml of two entries and sees the datetime only once the nulls are gone.
  if (!nulls.entries.empty()) return std::unexpected(TomlError{std::move(nulls)});
  if (!integers.entries.empty()) return std::unexpected(TomlError{std::move(integers)});
  if (!datetimes.entries.empty()) return std::unexpected(TomlError{std::move(datetimes)});
  return value;
}

// The node itself is assigned over, so a null root is replaced too.
void replace_nulls(Value& value, std::string_view text) {
  if (value.is_null()) {
    value = Value::string(text);
  } else if (value.is_array()) {
    for (Value& element : value.as_array()) replace_nulls(element, text);
  } else if (value.is_object()) {
    for (Map::Entry& member : value.as_object()) replace_nulls(member.value, text);
  }
}

}  // namespace plyx
