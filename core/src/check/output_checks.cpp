/*
 * Finds the values an output format cannot hold and reports where they are. A single depth-first
 * walk shows every value to a callback, which adds offenders to bounded lists; the walk keeps its
 * current place as a stack of steps and turns it into text only for a place that gets listed.
 * check_json and check_toml build their errors this way, and to_json and to_toml wrap them around
 * a value passing through. facts_of asks only which kinds of offender are present, so it needs no
 * places.
 */
#include "check/output_checks.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "layers/path.hpp"
#include "read/datetime.hpp"
#include "tree/members.hpp"

namespace plyx {

namespace {

// Meant for non-finite floats only: 1.5 would come out as `inf`. NaN is tested first because it
// fails every comparison and would otherwise read as `-inf`.
std::string_view float_word(double f) {
  if (std::isnan(f)) return "nan";
  return f > 0 ? "inf" : "-inf";
}

// A step of the walk's current place, kept as views so that walking a big
// document allocates nothing; the place's text is built only for a place
// that is still listed.
struct Step {
  // Points into the walked document, which must not change while the step is on the stack.
  const Key* key;  // null for an array index
  std::size_t index;
};

void render(std::string_view prefix, const std::vector<Step>& steps, std::string& out) {
  // Assigning instead of building a new string reuses the capacity left from the last place.
  out.assign(prefix);
  for (const Step& s : steps) {
    if (s.key == nullptr) {
      append_index(out, s.index);
    } else {
      append_key(out, s.key->view());
    }
  }
}

// Walks depth-first, each value before its contents, and shows every value to
// `note`, which adds the offenders to their lists through add(): a place past
// its list's bound costs a count, not its path.
template <class Note>
class Walk {
 public:
  // Both the callback and the prefix are held by reference, so they must outlive the walk.
  Walk(Note& note, std::string_view prefix) : note_(note), prefix_(prefix) {}

  void operator()(const Value& value) {
    // The callback runs before the steps of the children are pushed, so add() called from it names
    // this value's own place.
    note_(value, *this);
    if (is_kind(value, Kind::Array)) {
      std::span<const Value> elements = plyx::elements(array_of(value));
      for (std::size_t i = 0; i < elements.size(); ++i) {
        // Pushes and pops pair up around the recursion, so steps_ is as long as the current depth.
        // The recursion uses one stack frame per level of nesting.
        steps_.push_back({nullptr, i});
        (*this)(elements[i]);
        steps_.pop_back();
      }
    } else if (is_kind(value, Kind::Object)) {
      for (const MapEntry& member : entries(object_of(value))) {
        steps_.push_back({&member.key, 0});
        (*this)(member.value);
        steps_.pop_back();
      }
    }
  }

  // Adds the current place to `list`, its line ending with `detail`: nothing,
  // or ": `" + detail + "`".
  void add(PlaceList& list, std::optional<std::string_view> detail = std::nullopt) {
    if (!list.listing()) {
      list.skip();
      return;
    }
    render(prefix_, steps_, path_);
    if (detail) {
      list.add({"\n  --> ", path_, ": `", *detail, "`"});
    } else {
      list.add({"\n  --> ", path_});
    }
  }

 private:
  Note& note_;
  std::string_view prefix_;
  std::vector<Step> steps_;
  std::string path_;
};

}  // namespace

std::string NonFiniteFloat::message() const { return places.text(); }

Error NonFiniteFloat::to_error() const { return Error(ErrorKind::NonFiniteFloat, message()); }

std::string NullInToml::message() const { return places.text(); }

std::string IntegerOutOfRange::message() const { return places.text(); }

std::string BadDatetime::message() const { return places.text(); }

std::string TomlError::message() const {
  return std::visit([](const auto& e) { return e.message(); }, error);
}

Error TomlError::to_error() const {
  // The order of the tests is free, as a variant holds one alternative; whatever is neither of the
  // first two is a bad date-time.
  ErrorKind kind = std::holds_alternative<NullInToml>(error)          ? ErrorKind::NullInToml
                   : std::holds_alternative<IntegerOutOfRange>(error) ? ErrorKind::IntegerOutOfRange
                                                                      : ErrorKind::BadDatetime;
  return Error(kind, message());
}

std::optional<NonFiniteFloat> check_json(const Value& document, std::string_view at) {
  NonFiniteFloat error;
  auto note = [&](const Value& v, auto& walk) {
    // Integers are finite by nature, so only numbers in float form are tested.
    if (is_kind(v, Kind::Number) && form_of(v) == NumForm::Float && !std::isfinite(float_of(v))) {
      walk.add(error.places, float_word(float_of(v)));
    }
  };
  Walk walk(note, at);
  walk(document);
  if (error.places.empty()) return std::nullopt;
  return error;
}

std::optional<TomlError> check_toml(const Value& document, bool nulls_allowed, std::string_view at) {
  NullInToml nulls;
  IntegerOutOfRange integers;
  BadDatetime datetimes;
  // All three lists are filled in one walk, though only the first non-empty one is returned. A
  // document with one null and two bad date-times reports just the null.
  auto note = [&](const Value& v, auto& walk) {
    if (is_kind(v, Kind::Null)) {
      if (!nulls_allowed) walk.add(nulls.places);
    } else if (is_kind(v, Kind::Number) && form_of(v) == NumForm::UInt) {
      // The temporary string lives until add() returns, long enough for the view of it.
      walk.add(integers.places, std::to_string(uint_of(v)));
    } else if (is_kind(v, Kind::Datetime) && !toml::parse_datetime(text_of(v))) {
      walk.add(datetimes.places, text_of(v));
    }
  };
  Walk walk(note, at);
  walk(document);
  if (!nulls.places.empty()) return TomlError{std::move(nulls)};
  if (!integers.places.empty()) return TomlError{std::move(integers)};
  if (!datetimes.places.empty()) return TomlError{std::move(datetimes)};
  return std::nullopt;
}

std::expected<Value, NonFiniteFloat> to_json(Value value) {
  if (auto error = check_json(value)) return std::unexpected(std::move(*error));
  return value;
}

std::expected<Value, TomlError> to_toml(Value value) {
  if (auto error = check_toml(value)) return std::unexpected(std::move(*error));
  return value;
}

namespace {

// The same for `value`, held by a container of `home` (the heap when null).
void replace_nulls_in(Arena* home, Value& value, std::string_view text) {
  if (is_kind(value, Kind::Null)) {
    // The replacement has to suit the container holding the value, so the arena comes from that
    // container and not from the root.
    TreeAccess::replace(home, value, Value::string(text));
  } else if (is_kind(value, Kind::Array)) {
    Array& elements = TreeAccess::array(value);
    for (Value& element : plyx::elements(elements)) replace_nulls_in(TreeAccess::arena(elements), element, text);
  } else if (is_kind(value, Kind::Object)) {
    Map& members = TreeAccess::object(value);
    for (MapEntry& member : entries(members)) replace_nulls_in(TreeAccess::arena(members), member.value, text);
  }
}

}  // namespace

// The root lies in no container, hence the null arena; each level below passes on its own.
void replace_nulls(Value& value, std::string_view text) { replace_nulls_in(nullptr, value, text); }

Facts facts_of(const Value& value) {
  Facts facts = Facts::none();
  // An explicit stack of pointers keeps deep documents off the call stack. The order of visits
  // does not matter, because each value can only add bits.
  std::vector<const Value*> todo{&value};
  while (!todo.empty()) {
    const Value& v = *todo.back();
    todo.pop_back();
    switch (kind_of(v)) {
      case Kind::Null: facts.may_hold |= Facts::kNull; break;
      case Kind::Number:
        if (form_of(v) == NumForm::UInt) facts.may_hold |= Facts::kBigUnsigned;
        if (form_of(v) == NumForm::Float && !std::isfinite(float_of(v))) {
          facts.may_hold |= Facts::kNonFinite;
        }
        break;
      case Kind::Datetime:
        if (!toml::parse_datetime(text_of(v))) facts.may_hold |= Facts::kBadDatetime;
        break;
      case Kind::Array:
        for (const Value& e : elements(array_of(v))) todo.push_back(&e);
        break;
      case Kind::Object:
        for (const MapEntry& e : entries(object_of(v))) todo.push_back(&e.value);
        break;
      default: break;
    }
  }
  return facts;
}

}  // namespace plyx
