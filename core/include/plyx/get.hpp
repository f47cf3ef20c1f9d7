// Typed reads: a value, or the value at a path inside it, as a C++ type,
// checked; and the parts of a date-time with their std::chrono forms.
//
//   auto port = document.get<std::uint16_t>("server.port");
//   auto peers = document.get_or<std::vector<std::string>>("cluster.peers", {});
//
// Paths are those of ${...} references (see path.hpp), which may also quote
// a key, `["editor.tabSize"]`; they start with a key, so a read of the value
// itself is get<T>() without one.
//
// What T may be, and what each reads:
//
//   bool                          a bool
//   an integer type               an integer within T's range; a float is
//                                 never rounded into one. Any integral type
//                                 but bool, char, wchar_t, char8_t, char16_t
//                                 and char32_t (signed and unsigned char are
//                                 int8_t and uint8_t).
//   double, float                 a float, or an integer that T holds exactly;
//                                 a float beyond float's range is out of range
//   std::string, std::string_view a string (a date-time is not one); the view
//                                 points into the value
//   plyx::Datetime                a date-time, or a string holding one
//                                 (RFC 3339, 2026-12-01T09:30:00Z, or any
//                                 TOML date-time), as an environment layer
//                                 or an override gives it
//   std::chrono::duration<R, P>   a number of seconds, or a string of
//                                 decimal numbers, each with its unit (ns,
//                                 us, ms, s, m, h, d), summed: "250ms",
//                                 "1h30m", "2.5s", "-5s"; an integral R
//                                 takes only a whole number of ticks, and
//                                 the count must fit in R
//   a struct with a field table   an object whose keys fill its fields (see
//                                 PLYX_FIELDS below)
//   plyx::Value                   anything, copied
//   std::vector<U>                an array whose every element reads as U
//   std::map<std::string, U>      an object whose every member reads as U
//   std::vector<std::pair<std::string, U>>
//                                 the same, in the object's order
//   std::optional<U>              null as nullopt, else what U reads; a read
//                                 by path gives nullopt when nothing is there
//
// Any other T fails to compile. A failed read is an Error of one of these
// kinds, whose subject() is the path it names:
//
//   NotFound     no value at `server.port` (a missing key, or an index past
//                the end of an array)
//   WrongKind    expected an integer at `server.port`, found a string
//                expected an object at `server`, found a string (the path
//                goes through a scalar)
//   OutOfRange   integer 70000 at `server.port` does not fit in a 16-bit
//                unsigned integer
//   BadDatetime  a string read as a Datetime that holds none; a Datetime
//                value whose text is not a TOML date-time, which only a tree
//                built by hand can hold
//   BadDuration  a string read as a duration that is not one
//   UnknownKey   a key that no field of a struct refusing unknown keys takes
//   PathSyntax   a malformed path, with the path grammar's own message
//
// An element, a member or a field that fails names its own path from where
// the read started: `servers[1].port`, `routes["api.v1"].limits.max`. A read
// through a Document (Document::get) starts at its root, and when the
// document keeps origins, an error about a value also names where it was
// written, in its text and in location(): "expected an integer at
// `server.port`, found a string (prod.json:3:13)", "(set server.port=x)",
// "(env:APP_SERVER__PORT)"; see Document::get.
// A read without a path says the same without " at `...`" (or with the path
// of the element that failed, `[1].port`). Kinds are named null, a bool, an
// integer, a float, a string, a datetime, an array, an object; double and
// float expect "a number".
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/value.hpp"

namespace plyx {

// A calendar date: year 0 to 9999, month 1 to 12, a day that its month has.
struct Date {
  int year = 0;
  unsigned month = 1;
  unsigned day = 1;

  std::chrono::year_month_day ymd() const noexcept {
    return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  }
  std::chrono::sys_days days() const noexcept { return std::chrono::sys_days{ymd()}; }

  friend bool operator==(const Date&, const Date&) = default;
};

// A time of day: hour 0 to 23, minute 0 to 59, second 0 to 60 (a leap
// second), nanosecond 0 to 999'999'999 (digits written past the ninth are
// dropped).
struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;

  // A leap second counts as the first second of the next minute, as
  // std::chrono's system clock has none: 23:59:60 is 24 hours.
  std::chrono::nanoseconds since_midnight() const noexcept {
    return std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second} +
           std::chrono::nanoseconds{nanosecond};
  }
  std::chrono::hh_mm_ss<std::chrono::nanoseconds> time_of_day() const noexcept {
    return std::chrono::hh_mm_ss<std::chrono::nanoseconds>{since_midnight()};
  }

  friend bool operator==(const Time&, const Time&) = default;
};

// A TOML date-time, in one of four shapes:
//
//   offset date-time   date, time, offset   1979-05-27T00:32:00.5-07:00
//   local date-time    date, time           1979-05-27T07:32:00
//   local date         date                 1979-05-27
//   local time         time                 07:32:00
struct Datetime {
  std::optional<Date> date;
  std::optional<Time> time;
  // East of UTC; `Z` is zero. Present only in an offset date-time.
  std::optional<std::chrono::minutes> offset;

  // Any TOML date-time text, the canonical one of a Datetime value included;
  // BadDatetime for anything else.
  static std::expected<Datetime, Error> parse(std::string_view text);

  // The instant of an offset date-time. WrongKind for any other shape;
  // OutOfRange outside what 64-bit nanoseconds since 1970 can count
  // (1677-09-21 to 2262-04-11): the date and the time are still there for
  // a coarser clock.
  std::expected<std::chrono::sys_time<std::chrono::nanoseconds>, Error> utc() const;
  // A local date-time as written, in no zone. WrongKind for any other shape,
  // an offset date-time included; OutOfRange as for utc().
  std::expected<std::chrono::local_time<std::chrono::nanoseconds>, Error> local() const;

  friend bool operator==(const Datetime&, const Datetime&) = default;
};

// ---- structs --------------------------------------------------------------
//
// A struct is read from an object once its fields are described, by a
// function `plyx_fields` found by argument-dependent lookup (so in the
// struct's namespace), most simply written by a macro:
//
//   struct Limits { int max = 0; std::optional<int> burst; };
//   struct Service {
//     std::string name;
//     std::uint16_t port = 80;
//     std::chrono::milliseconds timeout{2500};
//     Limits limits;
//     std::vector<std::string> tags;
//   };
//   PLYX_FIELDS(Limits, max, burst)
//   PLYX_FIELDS(Service, name, port, timeout, limits, tags)
//
//   auto service = document.get<Service>("service");
//   auto all = document.get<std::map<std::string, Service>>("services");
//
// Each field is read from the key of its name as its type reads, with the
// path of the key in any error (`service.limits.max`). A field whose key is
// absent is an error (NotFound) unless it is a std::optional, which stays
// as the struct's default member initialiser left it (nullopt unless it
// says otherwise). Keys that no field names are allowed. The struct is
// value-initialised first, so it must be default-constructible.
//
// The table form says more: a key name of its own, fields that keep their
// default when absent, and refusal of keys no field names (UnknownKey):
//
//   auto plyx_fields(const Service*) {
//     return plyx::fields(plyx::field("name", &Service::name),
//                         plyx::field("port", &Service::port).defaulted(),
//                         plyx::field("timeout_ms", &Service::timeout).defaulted(),
//                         plyx::field("limits", &Service::limits))
//         .refuse_unknown_keys();
//   }
//
// PLYX_FIELD_LIST(Type, a, b) is the table of PLYX_FIELDS, to add those
// settings to: `return PLYX_FIELD_LIST(Service, name, port).keep_defaults();`
// makes every field keep its default when absent.

template <class S, class M>
struct Field {
  using member_type = M;
  std::string_view name;
  M S::*member;
  bool keeps_default = false;  // absent: the member keeps its default

  constexpr Field defaulted() const noexcept { return Field{name, member, true}; }
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view name, M S::*member) noexcept {
  return Field<S, M>{name, member, false};
}

template <class... F>
struct Fields {
  std::tuple<F...> list;
  bool refuses_unknown = false;

  constexpr Fields keep_defaults() const noexcept {
    Fields out = *this;
    std::apply([](auto&... f) { ((f.keeps_default = true), ...); }, out.list);
    return out;
  }
  constexpr Fields refuse_unknown_keys() const noexcept {
    Fields out = *this;
    out.refuses_unknown = true;
    return out;
  }
};

template <class... F>
constexpr Fields<F...> fields(F... f) noexcept {
  return Fields<F...>{std::tuple<F...>(f...), false};
}

#define PLYX_FIELDS(Type, ...) \
  [[maybe_unused]] inline auto plyx_fields(const Type*) { return PLYX_FIELD_LIST(Type, __VA_ARGS__); }
#define PLYX_FIELD_LIST(Type, ...) ::plyx::fields(PLYX_DETAIL_EACH_FIELD(Type, __VA_ARGS__))

// One `::plyx::field("name", &Type::name)` per name, up to 256 of them.
#define PLYX_DETAIL_EACH_FIELD(Type, ...) __VA_OPT__(PLYX_DETAIL_EXPAND(PLYX_DETAIL_FIELD_AGAIN(Type, __VA_ARGS__)))
#define PLYX_DETAIL_FIELD_AGAIN(Type, name, ...) \
  ::plyx::field(#name, &Type::name) __VA_OPT__(, PLYX_DETAIL_FIELD_NEXT PLYX_DETAIL_PARENS(Type, __VA_ARGS__))
#define PLYX_DETAIL_FIELD_NEXT() PLYX_DETAIL_FIELD_AGAIN
#define PLYX_DETAIL_PARENS ()
#define PLYX_DETAIL_EXPAND(...) PLYX_DETAIL_EXPAND3(PLYX_DETAIL_EXPAND3(PLYX_DETAIL_EXPAND3(PLYX_DETAIL_EXPAND3(__VA_ARGS__))))
#define PLYX_DETAIL_EXPAND3(...) PLYX_DETAIL_EXPAND2(PLYX_DETAIL_EXPAND2(PLYX_DETAIL_EXPAND2(PLYX_DETAIL_EXPAND2(__VA_ARGS__))))
#define PLYX_DETAIL_EXPAND2(...) PLYX_DETAIL_EXPAND1(PLYX_DETAIL_EXPAND1(PLYX_DETAIL_EXPAND1(PLYX_DETAIL_EXPAND1(__VA_ARGS__))))
#define PLYX_DETAIL_EXPAND1(...) __VA_ARGS__

namespace detail {

// The conversions behind Value::get; not for direct use.

// Where a read is, for its errors: the path it was given, then each step
// into an element or a member since, pointing to the one before. Rendered
// only when a read fails.
struct Where {
  static Where at(std::string_view path) noexcept { return Where{nullptr, path, 0, false}; }
  static Where member(const Where& parent, std::string_view key) noexcept { return Where{&parent, key, 0, false}; }
  static Where element(const Where& parent, std::size_t i) noexcept { return Where{&parent, {}, i, true}; }

  const Where* parent;
  std::string_view key;  // the path given at the start, else a member's key
  std::size_t index;
  bool is_index;
};

enum class Expect { Bool, Integer, Number, String, Datetime, Array, Object, Duration };

Error wrong_kind(const Value& found, Expect expected, const Where& where);
Error not_found(std::string_view path);
// A field's key absent from the object at `where`; a key no field takes.
Error missing_field(const Where& where, std::string_view key);
Error unknown_key(const Where& where, std::string_view key);

std::expected<bool, Error> read_bool(const Value& v, const Where& where);
// An integer that fits in `bits` bits, two's complement or unsigned.
std::expected<std::int64_t, Error> read_signed(const Value& v, const Where& where, int bits);
std::expected<std::uint64_t, Error> read_unsigned(const Value& v, const Where& where, int bits);
std::expected<double, Error> read_double(const Value& v, const Where& where);
std::expected<float, Error> read_float(const Value& v, const Where& where);
std::expected<std::string_view, Error> read_string(const Value& v, const Where& where);
std::expected<Datetime, Error> read_datetime(const Value& v, const Where& where);
// A duration as a count of ticks of num/den seconds: a whole count that
// fits in `bits` bits, two's complement or unsigned; or any count, as a
// long double whose magnitude is at most `max`.
std::expected<std::int64_t, Error> read_duration_signed(const Value& v, const Where& where, std::intmax_t num,
                                                        std::intmax_t den, int bits);
std::expected<std::uint64_t, Error> read_duration_unsigned(const Value& v, const Where& where, std::intmax_t num,
                                                           std::intmax_t den, int bits);
std::expected<long double, Error> read_duration_floating(const Value& v, const Where& where, std::intmax_t num,
                                                         std::intmax_t den, long double max);

// The value at `path` inside `root`, or nullptr when nothing is there. Fails
// for a malformed path and for one that goes through a scalar.
std::expected<const Value*, Error> locate(const Value& root, std::string_view path);

template <class T>
concept CharacterType = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
                        std::same_as<T, char16_t> || std::same_as<T, char32_t>;

template <class T>
concept ReadableInteger = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool> &&
                          !CharacterType<std::remove_cv_t<T>> && sizeof(T) <= sizeof(std::int64_t);

template <class T>
struct Reader {
  static constexpr bool supported = false;
};

template <>
struct Reader<bool> {
  static constexpr bool supported = true;
  static std::expected<bool, Error> read(const Value& v, const Where& where) { return read_bool(v, where); }
};

template <ReadableInteger T>
struct Reader<T> {
  static constexpr bool supported = true;
  static std::expected<T, Error> read(const Value& v, const Where& where) {
    constexpr int bits = std::numeric_limits<T>::digits + (std::is_signed_v<T> ? 1 : 0);
    auto wide = [&] {
      if constexpr (std::is_signed_v<T>) {
        return read_signed(v, where, bits);
      } else {
        return read_unsigned(v, where, bits);
      }
    }();
    if (!wide) return std::unexpected(std::move(wide.error()));
    return static_cast<T>(*wide);
  }
};

template <>
struct Reader<double> {
  static constexpr bool supported = true;
  static std::expected<double, Error> read(const Value& v, const Where& where) { return read_double(v, where); }
};

template <>
struct Reader<float> {
  static constexpr bool supported = true;
  static std::expected<float, Error> read(const Value& v, const Where& where) { return read_float(v, where); }
};

template <>
struct Reader<std::string_view> {
  static constexpr bool supported = true;
  static std::expected<std::string_view, Error> read(const Value& v, const Where& where) {
    return read_string(v, where);
  }
};

template <>
struct Reader<std::string> {
  static constexpr bool supported = true;
  static std::expected<std::string, Error> read(const Value& v, const Where& where) {
    auto text = read_string(v, where);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::string(*text);
  }
};

template <>
struct Reader<Datetime> {
  static constexpr bool supported = true;
  static std::expected<Datetime, Error> read(const Value& v, const Where& where) { return read_datetime(v, where); }
};

template <>
struct Reader<Value> {
  static constexpr bool supported = true;
  static std::expected<Value, Error> read(const Value& v, const Where&) { return v; }
};

template <class T>
struct Reader<std::optional<T>> {
  static constexpr bool supported = Reader<T>::supported;
  static std::expected<std::optional<T>, Error> read(const Value& v, const Where& where) {
    if (v.is_null()) return std::optional<T>();
    auto inner = Reader<T>::read(v, where);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static constexpr bool supported = Reader<T>::supported;
  static std::expected<std::vector<T>, Error> read(const Value& v, const Where& where) {
    if (!v.is_array()) return std::unexpected(wrong_kind(v, Expect::Array, where));
    const Array& elements = v.unchecked_array();
    std::vector<T> out;
    out.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      auto element = Reader<T>::read(elements[i], Where::element(where, i));
      if (!element) return std::unexpected(std::move(element.error()));
      out.push_back(std::move(*element));
    }
    return out;
  }
};

// Reads an object's members into `out` in their order through `add`.
template <class T, class Out, class Add>
std::expected<Out, Error> read_members(const Value& v, const Where& where, Out out, Add add) {
  if (!v.is_object()) return std::unexpected(wrong_kind(v, Expect::Object, where));
  for (const auto& member : v.unchecked_object()) {
    std::string_view key(member.key);
    auto inner = Reader<T>::read(member.value, Where::member(where, key));
    if (!inner) return std::unexpected(std::move(inner.error()));
    add(out, key, std::move(*inner));
  }
  return out;
}

template <class T>
struct Reader<std::map<std::string, T>> {
  static constexpr bool supported = Reader<T>::supported;
  static std::expected<std::map<std::string, T>, Error> read(const Value& v, const Where& where) {
    return read_members<T>(v, where, std::map<std::string, T>(),
                           [](std::map<std::string, T>& out, std::string_view key, T&& member) {
                             out.emplace(std::string(key), std::move(member));
                           });
  }
};

template <class T>
struct Reader<std::vector<std::pair<std::string, T>>> {
  static constexpr bool supported = Reader<T>::supported;
  static std::expected<std::vector<std::pair<std::string, T>>, Error> read(const Value& v, const Where& where) {
    std::vector<std::pair<std::string, T>> out;
    if (v.is_object()) out.reserve(v.unchecked_object().size());
    return read_members<T>(v, where, std::move(out),
                           [](std::vector<std::pair<std::string, T>>& members, std::string_view key, T&& member) {
                             members.emplace_back(std::string(key), std::move(member));
                           });
  }
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class Rep, class Period>
  requires std::is_arithmetic_v<Rep> && (!std::same_as<Rep, bool>)
struct Reader<std::chrono::duration<Rep, Period>> {
  static constexpr bool supported = true;
  static std::expected<std::chrono::duration<Rep, Period>, Error> read(const Value& v, const Where& where) {
    using D = std::chrono::duration<Rep, Period>;
    if constexpr (std::is_floating_point_v<Rep>) {
      auto ticks = read_duration_floating(v, where, Period::num, Period::den,
                                          static_cast<long double>(std::numeric_limits<Rep>::max()));
      if (!ticks) return std::unexpected(std::move(ticks.error()));
      return D(static_cast<Rep>(*ticks));
    } else {
      constexpr int bits = std::numeric_limits<Rep>::digits + (std::is_signed_v<Rep> ? 1 : 0);
      if constexpr (std::is_signed_v<Rep>) {
        auto ticks = read_duration_signed(v, where, Period::num, Period::den, bits);
        if (!ticks) return std::unexpected(std::move(ticks.error()));
        return D(static_cast<Rep>(*ticks));
      } else {
        auto ticks = read_duration_unsigned(v, where, Period::num, Period::den, bits);
        if (!ticks) return std::unexpected(std::move(ticks.error()));
        return D(static_cast<Rep>(*ticks));
      }
    }
  }
};

template <class T>
concept Described = std::is_class_v<T> && requires(const T* p) { plyx_fields(p); };

template <class Table>
inline constexpr bool fields_supported = false;
template <class... F>
inline constexpr bool fields_supported<Fields<F...>> = (Reader<typename F::member_type>::supported && ...);

template <Described T>
struct Reader<T> {
  using Table = decltype(plyx_fields(static_cast<const T*>(nullptr)));
  static constexpr bool supported = fields_supported<Table>;

  static std::expected<T, Error> read(const Value& v, const Where& where) {
    if (!v.is_object()) return std::unexpected(wrong_kind(v, Expect::Object, where));
    static const Table table = plyx_fields(static_cast<const T*>(nullptr));
    const Map& members = v.unchecked_object();
    if (table.refuses_unknown) {
      for (const auto& member : members) {
        std::string_view key(member.key);
        bool known = std::apply([&](const auto&... f) { return ((f.name == key) || ...); }, table.list);
        if (!known) return std::unexpected(unknown_key(where, key));
      }
    }
    T out{};
    std::optional<Error> failed;
    std::apply([&](const auto&... f) { (fill(members, where, f, out, failed) && ...); }, table.list);
    if (failed) return std::unexpected(std::move(*failed));
    return out;
  }

 private:
  template <class S, class M>
  static bool fill(const Map& members, const Where& where, const Field<S, M>& f, T& out, std::optional<Error>& failed) {
    const Value* at = members.find(f.name);
    if (at == nullptr) {
      if (f.keeps_default || is_optional<M>) return true;
      failed.emplace(missing_field(where, f.name));
      return false;
    }
    auto value = Reader<M>::read(*at, Where::member(where, f.name));
    if (!value) {
      failed.emplace(std::move(value.error()));
      return false;
    }
    out.*f.member = std::move(*value);
    return true;
  }
};

template <class T>
std::expected<T, Error> read_as(const Value& v, const Where& where) {
  static_assert(Reader<T>::supported,
                "plyx::Value::get<T>: T must be bool, an integer type other than a character type, double, "
                "float, std::string, std::string_view, plyx::Datetime, a std::chrono::duration, plyx::Value, "
                "a struct with a field table (PLYX_FIELDS) of these, or std::vector<U>, "
                "std::map<std::string, U>, std::vector<std::pair<std::string, U>> or std::optional<U> "
                "of one of these");
  if constexpr (Reader<T>::supported) {
    return Reader<T>::read(v, where);
  } else {
    return std::unexpected(not_found(where.key));  // unreachable: the assertion above failed
  }
}

}  // namespace detail

template <class T>
std::expected<T, Error> Value::get() const {
  return detail::read_as<T>(*this, detail::Where::at({}));
}

template <class T>
std::expected<T, Error> Value::get(std::string_view path) const {
  auto found = detail::locate(*this, path);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) {
    if constexpr (detail::is_optional<T>) {
      return T();
    } else {
      return std::unexpected(detail::not_found(path));
    }
  }
  return detail::read_as<T>(**found, detail::Where::at(path));
}

template <class T>
std::expected<T, Error> Value::get_or(std::string_view path, T fallback) const {
  auto found = detail::locate(*this, path);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) return fallback;
  return detail::read_as<T>(**found, detail::Where::at(path));
}

}  // namespace plyx
