#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "module.hpp"
#include "read/datetime.hpp"

namespace plyx::node {

namespace {

constexpr double kMaxSafeInteger = 9007199254740991.0;
// Deeper than any document the library makes (a layer nests at most 127
// levels, an override's path as many again, interpolation a few more), and
// shallow enough for the stack: past it, a value that holds itself.
constexpr std::size_t kMaxDepth = 1000;

void check(napi_env env, napi_status status) {
  if (status != napi_ok) throw Napi::Error::New(env);
}

class Reader {
 public:
  explicit Reader(Napi::Env env)
      : env_(env),
        datetime_(classes(env).datetime.Value()),
        map_(env.Global().Get("Map")),
        set_(env.Global().Get("Set")) {}

  Value read(napi_value v, std::size_t depth) {
    napi_valuetype type;
    check(env_, napi_typeof(env_, v, &type));
    switch (type) {
      case napi_null: return Value::null();
      case napi_boolean: {
        bool b;
        check(env_, napi_get_value_bool(env_, v, &b));
        return Value::boolean(b);
      }
      case napi_number: {
        double d;
        check(env_, napi_get_value_double(env_, v, &d));
        // JavaScript has one kind of number: one with an integral value that
        // it holds exactly is an integer, -0 and everything else a float.
        if (std::trunc(d) == d && std::fabs(d) <= kMaxSafeInteger && !(d == 0 && std::signbit(d))) {
          return Value::integer(static_cast<std::int64_t>(d));
        }
        return Value::floating(d);
      }
      case napi_bigint: return bigint(v);
      case napi_string: return Value::string(string(v));
      case napi_object: return object(v, depth);
      default: break;
    }
    throw Napi::TypeError::New(env_, std::string("stringify: cannot write a ") + type_name(type));
  }

 private:
  static const char* type_name(napi_valuetype type) {
    switch (type) {
      case napi_undefined: return "value of undefined";
      case napi_symbol: return "symbol";
      case napi_function: return "function";
      case napi_external: return "native pointer";
      default: return "value of this type";
    }
  }

  Value bigint(napi_value v) {
    int sign = 0;
    std::uint64_t word = 0;
    std::size_t count = 1;  // in: the room given; out: the words the value needs
    check(env_, napi_get_value_bigint_words(env_, v, &sign, &count, &word));
    if (count <= 1) {
      if (sign == 0) return Value::uinteger(word);
      if (word <= (std::uint64_t{1} << 63)) return Value::integer(static_cast<std::int64_t>(0 - word));
    }
    throw Napi::RangeError::New(env_, "stringify: a BigInt outside -2^63 .. 2^64-1 is no integer a document holds");
  }

  std::string string(napi_value v) {
    std::size_t size = 0;
    check(env_, napi_get_value_string_utf8(env_, v, nullptr, 0, &size));
    std::string text(size, '\0');
    check(env_, napi_get_value_string_utf8(env_, v, text.data(), size + 1, &size));
    return text;
  }

  Value object(napi_value v, std::size_t depth) {
    if (depth >= kMaxDepth) {
      throw Napi::RangeError::New(env_, "stringify: the value nests deeper than " + std::to_string(kMaxDepth) +
                                            " levels (or holds itself)");
    }
    // The handles of each container's members go with it.
    Napi::HandleScope scope(env_);
    bool is = false;
    check(env_, napi_is_array(env_, v, &is));
    if (is) {
      std::uint32_t length = 0;
      check(env_, napi_get_array_length(env_, v, &length));
      Array elements;
      elements.reserve(length);
      for (std::uint32_t i = 0; i < length; ++i) {
        napi_value element;
        check(env_, napi_get_element(env_, v, i, &element));
        elements.push_back(read(element, depth + 1));
      }
      return Value::array(std::move(elements));
    }
    check(env_, napi_is_date(env_, v, &is));
    if (is) return date(v);
    check(env_, napi_instanceof(env_, v, datetime_, &is));
    if (is) {
      napi_value text;
      check(env_, napi_get_named_property(env_, v, "text", &text));
      // The writers check the text before writing a byte (BadDatetime).
      return Value::datetime(string(text));
    }
    // Their entries are no own properties: read as objects, they would be
    // written as {} without a word.
    check(env_, napi_instanceof(env_, v, map_, &is));
    if (is) throw Napi::TypeError::New(env_, "stringify: a Map is no document value; pass Object.fromEntries(map)");
    check(env_, napi_instanceof(env_, v, set_, &is));
    if (is) throw Napi::TypeError::New(env_, "stringify: a Set is no document value; pass [...set]");
    napi_value keys;
    check(env_, napi_get_all_property_names(env_, v, napi_key_own_only,
                                            static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
                                            napi_key_numbers_to_strings, &keys));
    std::uint32_t count = 0;
    check(env_, napi_get_array_length(env_, keys, &count));
    Map members;
    members.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      napi_value key, member;
      check(env_, napi_get_element(env_, keys, i, &key));
      check(env_, napi_get_property(env_, v, key, &member));
      napi_valuetype type;
      check(env_, napi_typeof(env_, member, &type));
      // As JSON.stringify does: a member that is undefined is no member.
      if (type == napi_undefined) continue;
      members.insert(string(key), read(member, depth + 1));
    }
    return Value::object(std::move(members));
  }

  // A Date is an instant: an offset date-time in UTC, to the millisecond.
  Value date(napi_value v) {
    double ms = 0;
    check(env_, napi_get_date_value(env_, v, &ms));
    if (!std::isfinite(ms)) throw Napi::RangeError::New(env_, "stringify: an invalid Date");
    using namespace std::chrono;
    auto instant = sys_time<milliseconds>(milliseconds(static_cast<std::int64_t>(ms)));
    auto day = floor<days>(instant);
    year_month_day ymd(day);
    hh_mm_ss<milliseconds> time(instant - day);
    toml::DatetimeParts parts;
    parts.has_date = true;
    parts.year = static_cast<int>(ymd.year());
    parts.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    parts.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    if (parts.year < 0 || parts.year > 9999) {
      throw Napi::RangeError::New(env_, "stringify: a Date outside the years 0 to 9999 is no TOML date-time");
    }
    parts.has_time = true;
    parts.hour = static_cast<int>(time.hours().count());
    parts.minute = static_cast<int>(time.minutes().count());
    parts.has_second = true;
    parts.second = static_cast<int>(time.seconds().count());
    if (auto millis = time.subseconds().count(); millis != 0) {
      parts.has_fraction = true;
      parts.nanos = static_cast<std::uint32_t>(millis) * 1'000'000u;
    }
    parts.offset = toml::DatetimeParts::Offset::Z;
    return Value::datetime(toml::canonical_text(parts));
  }

  napi_env env_;
  napi_value datetime_;
  napi_value map_;
  napi_value set_;
};

}  // namespace

Value from_js(Napi::Env env, Napi::Value object) {
  Napi::HandleScope scope(env);
  return Reader(env).read(object, 0);
}

}  // namespace plyx::node
