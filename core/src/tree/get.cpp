/*
 * Reads a tree Value into plain C++ types (bool, sized integers, floats, text, date-times and
 * durations), giving either the result or an Error whose message says what was found and where.
 * The read functions test the kind, and the number form where it matters, before taking the
 * payload, because the inline accessors assume both already match. A location travels down as a
 * chain of Where steps and is rendered into a path only once a read has failed. Durations go
 * through text and an exact 128-bit count before they become ticks, and date-times through the
 * TOML parser. Path lookups run walk_path, and walk_answer turns its stopping point into a value,
 * a null pointer or an error.
 */
#include "plyx/get.hpp"

#include "layers/path.hpp"

#include <charconv>
#include <cmath>

#include "plyx/path.hpp"
#include "read/datetime.hpp"

namespace plyx {

namespace {

const char* found_word(const Value& v) {
  switch (kind_of(v)) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a bool";
    // Both integer forms get the same word; only the float form is told apart.
    case Kind::Number: return form_of(v) == NumForm::Float ? "a float" : "an integer";
    case Kind::String: return "a string";
    case Kind::Datetime: return "a datetime";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  // The tag's three kind bits can hold one value more than the seven kinds named above, so the
  // function still needs a result here.
  return "";
}

const char* expected_word(detail::Expect expected) {
  using detail::Expect;
  switch (expected) {
    case Expect::Bool: return "a bool";
    case Expect::Integer: return "an integer";
    case Expect::Number: return "a number";
    case Expect::String: return "a string";
    case Expect::Datetime: return "a datetime";
    case Expect::Array: return "an array";
    case Expect::Object: return "an object";
    case Expect::Duration: return "a duration";
  }
  return "";
}

// Walks up first, so that a path is rendered outermost step first. The
// path a read was given is shown as it was written.
void render(const detail::Where& where, std::string& out) {
  // The outermost step has no parent and its key is already a whole path, so it is copied without
  // the quoting that append_key may apply to a single key.
  if (where.parent == nullptr) {
    out += where.key;
  } else {
    render(*where.parent, out);
    if (where.is_index) {
      append_index(out, where.index);
    } else {
      append_key(out, where.key);
    }
  }
}

std::string render(const detail::Where& where) {
  std::string out;
  render(where, out);
  return out;
}

// Messages are built by appending: GCC 12 warns falsely about `"..." + a
// temporary string` (-Wrestrict).
template <class... Parts>
std::string concat(const Parts&... parts) {
  // The fold runs over the comma operator, so the parts are appended strictly left to right. Each
  // must convert to a string_view, which is why numbers pass through std::to_string first.
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// " at `path`", or nothing for a read of a value itself.
std::string at_path(const std::string& path) { return path.empty() ? std::string() : concat(" at `", path, "`"); }

// "integer 70000 at `server.port` does not fit in a 16-bit unsigned integer"
Error out_of_range(const std::string& number, const detail::Where& where, const std::string& verdict) {
  // The path goes into the Error twice: inside the sentence, and alone as its last argument.
  std::string path = render(where);
  return Error(ErrorKind::OutOfRange, concat(number, at_path(path), " ", verdict), path);
}

// The form decides how the eight payload bytes are read. Taking 18446744073709551615 through
// int_of would print it as -1.
std::string integer_text(const Value& v) {
  return concat("integer ", form_of(v) == NumForm::UInt ? std::to_string(uint_of(v)) : std::to_string(int_of(v)));
}

Error integer_out_of_range(const Value& v, const detail::Where& where, int bits, bool is_signed) {
  // Of the usual widths only 8 takes "an": "an 8-bit", but "a 16-bit", "a 32-bit" and "a 64-bit".
  return out_of_range(integer_text(v), where,
                      concat("does not fit in ", bits == 8 ? "an " : "a ", std::to_string(bits), "-bit ",
                             is_signed ? "signed" : "unsigned", " integer"));
}

// The kind has to be tested as well as the form: form_of answers Int for values that are not
// numbers, so the form alone would let a string through.
bool is_integer(const Value& v) { return is_kind(v, Kind::Number) && form_of(v) != NumForm::Float; }

// The integer as an F when F holds it exactly. Large integers round to the
// nearest F, which can be 2^63 or 2^64 themselves: converting those back
// would overflow, and they are not the integer anyway.
template <class F, class I>
std::optional<F> exactly(I i) {
  // For a float, 16777217 rounds to 16777216, and converting back shows the difference, so it is
  // refused; 16777216 itself survives the round trip.
  F f = static_cast<F>(i);
  constexpr F limit = std::is_signed_v<I> ? F(0x1p63) : F(0x1p64);
  if (f >= limit || static_cast<I>(f) != i) return std::nullopt;
  return f;
}

template <class F>
std::expected<F, Error> read_floating(const Value& v, const detail::Where& where, const char* target) {
  if (!is_kind(v, Kind::Number)) return std::unexpected(detail::wrong_kind(v, detail::Expect::Number, where));
  std::optional<F> f;
  switch (form_of(v)) {
    case NumForm::Float: {
      double d = float_of(v);
      // Infinity and NaN skip this test and pass through as they are. For a double target the
      // comparison cannot be true; for a float target 1e39 is refused here, before a cast that
      // could not represent it.
      if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<F>::max())) {
        char digits[32];
        // The shortest form of a double takes at most 24 characters, so the buffer is large enough
        // and the error code need not be looked at.
        auto end = std::to_chars(digits, digits + sizeof digits, d).ptr;
        return std::unexpected(
            out_of_range(concat("float ", std::string_view(digits, end)), where, concat("does not fit in ", target)));
      }
      return static_cast<F>(d);
    }
    case NumForm::Int: f = exactly<F>(int_of(v)); break;
    case NumForm::UInt: f = exactly<F>(uint_of(v)); break;
  }
  // Only the integer forms get here, since the float form has returned inside the switch;
  // integer_text can therefore assume an integer.
  if (!f) return std::unexpected(out_of_range(integer_text(v), where, concat("does not fit exactly in ", target)));
  return *f;
}

Error bad_datetime(std::string_view text, const detail::Where& where) {
  std::string path = render(where);
  return Error(ErrorKind::BadDatetime, concat("`", text, "`", at_path(path), " is not a TOML date-time"), path);
}

const char* shape_name(const Datetime& dt) {
  // The offset is tested first because an offset date-time has a date and a time too, and would
  // otherwise be named a local one.
  if (dt.offset) return "an offset date-time";
  if (dt.date && dt.time) return "a local date-time";
  return dt.date ? "a local date" : "a local time";
}

// Rebuilds a text from the parsed fields, since a Datetime does not keep what was written. Seconds
// are therefore marked present even if the source left them out, and a fraction only when it is
// not zero.
std::string text_of(const Datetime& dt) {
  toml::DatetimeParts parts;
  if (dt.date) {
    parts.has_date = true;
    parts.year = dt.date->year;
    parts.month = static_cast<int>(dt.date->month);
    parts.day = static_cast<int>(dt.date->day);
  }
  if (dt.time) {
    parts.has_time = parts.has_second = true;
    parts.hour = dt.time->hour;
    parts.minute = dt.time->minute;
    parts.second = dt.time->second;
    parts.has_fraction = dt.time->nanosecond != 0;
    parts.nanos = static_cast<std::uint32_t>(dt.time->nanosecond);
  }
  if (dt.offset) {
    // A zero offset is passed on as Z, however it was first written.
    parts.offset = *dt.offset == std::chrono::minutes{0} ? toml::DatetimeParts::Offset::Z
                                                         : toml::DatetimeParts::Offset::Minutes;
    parts.offset_minutes = static_cast<int>(dt.offset->count());
  }
  return toml::canonical_text(parts);
}

// Nanoseconds since 1970 of a date and a time, shifted west by `offset`.
// Years 0 to 9999 span about 3.2e11 seconds, which int64 holds easily; only
// the scaling to nanoseconds can overflow.
std::expected<std::chrono::nanoseconds, Error> since_epoch(const Datetime& dt, std::chrono::minutes offset) {
  // Both date and time must be set, as they are dereferenced without a test. The offset is
  // subtracted to reach UTC: 1970-01-01T01:00:00+01:00 gives 3600 - 3600 = 0.
  std::int64_t seconds = dt.date->days().time_since_epoch().count() * 86'400 + dt.time->hour * 3'600 +
                         dt.time->minute * 60 + dt.time->second - offset.count() * 60;
  std::int64_t nanos = 0;
  // Both builtins return true on overflow. Before 1970 the seconds are negative while the
  // nanosecond still counts forward: 1969-12-31T23:59:59.5 is second -1 plus 500,000,000, which
  // makes -500,000,000.
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &nanos) ||
      __builtin_add_overflow(nanos, std::int64_t{dt.time->nanosecond}, &nanos)) {
    return std::unexpected(Error(ErrorKind::OutOfRange, concat(text_of(dt),
                                                               " is outside what 64-bit nanoseconds since 1970 "
                                                               "can count (1677-09-21 to 2262-04-11)")));
  }
  return std::chrono::nanoseconds{nanos};
}

// No path is given here: a Datetime does not know which value it was read from.
Error wrong_shape(const Datetime& dt, const char* expected) {
  return Error(ErrorKind::WrongKind, concat(text_of(dt), " is ", shape_name(dt), ", not ", expected));
}

// ---- durations ----

__extension__ typedef __int128 Wide;

// A duration read: exactly, in units of 10^-18 s, which hold nine decimals
// of a nanosecond's multiples and any count of days an int64 can.
struct ReadDuration {
  Wide attoseconds = 0;
  std::string text;  // as written, `250ms`; a number with `s` after it
};

// Nanoseconds per unit, longest unit names first where one is a prefix.
struct Unit {
  std::string_view name;
  std::int64_t nanoseconds;
};
// parse_duration takes the first name that matches, so "ms" has to stand before "m". The other way
// round, 250ms would match as 250 minutes and then fail on the leftover "s".
constexpr Unit kUnits[] = {{"ns", 1},
                           {"us", 1'000},
                           {"ms", 1'000'000},
                           {"s", 1'000'000'000},
                           {"m", 60'000'000'000},
                           {"h", 3'600'000'000'000},
                           {"d", 86'400'000'000'000}};

// `1h30m`, `2.5s`, `-250ms`: an optional sign, then numbers with a unit
// each. Nothing when the text is none, or too large for 10^-18 s in 128 bits.
std::optional<Wide> parse_duration(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  // One sign covers the whole duration: -1h30m is -5400 s. A sign further in, as in 1h-30m, is
  // refused because each round of the loop has to start with a digit.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Catches an empty text and a sign with nothing after it, which would otherwise skip the loop
  // and count as zero.
  if (i == text.size()) return std::nullopt;
  // Kept non-negative until the return, so negating it there cannot overflow.
  Wide total = 0;
  auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  while (i < text.size()) {
    // Also refuses blanks between the parts and a number that starts with its point, such as .5s.
    if (!digit(i)) return std::nullopt;
    Wide whole = 0;
    for (; digit(i); ++i) {
      if (__builtin_mul_overflow(whole, Wide{10}, &whole) || __builtin_add_overflow(whole, Wide{text[i] - '0'}, &whole)) {
        return std::nullopt;
      }
    }
    // Nine decimals of the unit, in billionths of it.
    Wide fraction = 0;
    int decimals = 0;
    if (i < text.size() && text[i] == '.') {
      ++i;
      // A point needs a digit after it, so 2.s is refused.
      if (!digit(i)) return std::nullopt;
      for (; digit(i); ++i) {
        // The count is of digits written, so a tenth decimal fails even when it is a zero.
        if (++decimals > 9) return std::nullopt;
        fraction = fraction * 10 + (text[i] - '0');
      }
      // Pads to nine places, so that the 5 of 2.5s becomes 500,000,000 billionths.
      for (int d = decimals; d < 9; ++d) fraction *= 10;
    }
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (text.substr(i).starts_with(u.name)) {
        unit = &u;
        break;
      }
    }
    // A number without a unit ends here, which is why read_duration adds an "s" to plain numbers.
    // Units may come in any order and repeat: 1s1s is two seconds.
    if (unit == nullptr) return std::nullopt;
    i += unit->name.size();
    Wide part = 0;
    // Billionths of a unit times nanoseconds per unit gives units of 10^-18 s. For 2.5s that is (2
    // * 10^9 + 500,000,000) * 10^9 = 2.5 * 10^18. Each step is checked, as the 128 bits end near
    // 1.7 * 10^20 seconds.
    if (__builtin_mul_overflow(whole, Wide{1'000'000'000}, &part) || __builtin_add_overflow(part, fraction, &part) ||
        __builtin_mul_overflow(part, Wide{unit->nanoseconds}, &part) || __builtin_add_overflow(total, part, &total)) {
      return std::nullopt;
    }
  }
  return negative ? -total : total;
}

// Strings, integers and finite floats are all brought to one text, so a single parser sets the
// rules and error messages can show that same text. A plain number counts seconds: 5 becomes 5s.
std::expected<ReadDuration, Error> read_duration(const Value& v, const detail::Where& where) {
  ReadDuration read;
  if (is_kind(v, Kind::String)) {
    read.text = text_of(v);
  } else if (is_integer(v)) {
    read.text = concat(form_of(v) == NumForm::UInt ? std::to_string(uint_of(v)) : std::to_string(int_of(v)), "s");
  } else if (is_kind(v, Kind::Number) && std::isfinite(float_of(v))) {
    // The float's shortest decimal text, so that 0.1 is exactly 100ms.
    char digits[400];
    // The fixed format is needed because parse_duration knows no exponents. 400 characters are
    // enough: the largest double has 309 digits before the point, and 5e-324 takes 326 characters.
    auto end = std::to_chars(digits, digits + sizeof digits, float_of(v), std::chars_format::fixed).ptr;
    read.text = concat(std::string_view(digits, end), "s");
  } else {
    // Infinity and NaN land here too, and are reported as the wrong kind rather than as out of
    // range.
    return std::unexpected(detail::wrong_kind(v, detail::Expect::Duration, where));
  }
  auto attoseconds = parse_duration(read.text);
  if (attoseconds) {
    read.attoseconds = *attoseconds;
    return read;
  }
  std::string path = render(where);
  // A number's text is well formed by construction, so it can only fail by size or by having too
  // many decimals, as 1e-10 does. A string gets BadDuration whatever the cause.
  if (!is_kind(v, Kind::String)) {
    return std::unexpected(Error(ErrorKind::OutOfRange, concat("duration ", read.text, at_path(path),
                                                               " is too large, or finer than nine decimals"),
                                 path));
  }
  return std::unexpected(Error(ErrorKind::BadDuration,
                               concat("`", read.text, "`", at_path(path),
                                      " is not a duration: write a number of seconds, or numbers each with a "
                                      "unit (ns, us, ms, s, m, h, d), as 250ms, 5s or 1h30m"),
                               path));
}

// "nanoseconds", or "ticks of 1/30 s"; `bits` > 0 adds the count's width.
std::string tick_name(std::intmax_t num, std::intmax_t den, int bits, bool is_signed) {
  std::string name;
  // The ratio is compared as given, not reduced: 1000/1000 would be named as ticks, not as
  // seconds.
  if (num == 1 && den == 1'000'000'000) {
    name = "nanoseconds";
  } else if (num == 1 && den == 1'000'000) {
    name = "microseconds";
  } else if (num == 1 && den == 1'000) {
    name = "milliseconds";
  } else if (num == 1 && den == 1) {
    name = "seconds";
  } else if (num == 60 && den == 1) {
    name = "minutes";
  } else if (num == 3'600 && den == 1) {
    name = "hours";
  } else if (num == 86'400 && den == 1) {
    name = "days";
  } else {
    name = concat("ticks of ", std::to_string(num), "/", std::to_string(den), " s");
  }
  // Zero bits means a count without a fixed width, as for floating-point targets.
  if (bits == 0) return concat("a count of ", name);
  return concat(bits == 8 ? "an " : "a ", std::to_string(bits), "-bit ", is_signed ? "signed" : "unsigned",
                " count of ", name);
}

Error duration_out_of_range(const ReadDuration& read, const detail::Where& where, const std::string& verdict) {
  return out_of_range(concat("duration ", read.text), where, verdict);
}

// The whole count of ticks of num/den seconds, within `bits` bits.
std::expected<Wide, Error> duration_ticks(const Value& v, const detail::Where& where, std::intmax_t num,
                                          std::intmax_t den, int bits, bool is_signed) {
  // The count is attoseconds * den / (num * 10^18). For 250ms in milliseconds that is 2.5 * 10^17
  // * 1000 / 10^18 = 250.
  auto read = read_duration(v, where);
  if (!read) return std::unexpected(std::move(read.error()));
  Wide scaled = 0;
  Wide per_tick = 0;
  // Multiplying by den before dividing keeps the result exact. With num 1, overflow here means
  // more than about 1.7 * 10^20 ticks, which no 64-bit count could hold either.
  if (__builtin_mul_overflow(read->attoseconds, Wide{den}, &scaled) ||
      __builtin_mul_overflow(Wide{num}, Wide{1'000'000'000'000'000'000}, &per_tick)) {
    return std::unexpected(duration_out_of_range(*read, where, concat("does not fit in ", tick_name(num, den, bits, is_signed))));
  }
  // Nothing is rounded: 90s read in minutes leaves a remainder of 30 seconds and is refused. A
  // negative duration leaves a negative remainder, so the test is against zero and not for a
  // positive value.
  if (scaled % per_tick != 0) {
    std::string name = tick_name(num, den, 0, false);
    // tick_name gives "a count of minutes", and the leading words are cut off to fit this
    // sentence. The literal measured here must stay the same as the one tick_name writes.
    return std::unexpected(
        duration_out_of_range(*read, where, concat("is not a whole number of ", name.substr(std::string_view("a count of ").size()))));
  }
  Wide ticks = scaled / per_tick;
  // Computed in 128 bits so that a shift by 64 is valid. Eight bits give -128 to 127 when signed
  // and 0 to 255 when unsigned.
  Wide max = is_signed ? (Wide{1} << (bits - 1)) - 1 : (Wide{1} << bits) - 1;
  Wide min = is_signed ? -max - 1 : 0;
  if (ticks > max || ticks < min) {
    return std::unexpected(duration_out_of_range(*read, where, concat("does not fit in ", tick_name(num, den, bits, is_signed))));
  }
  return ticks;
}

}  // namespace

std::expected<Datetime, Error> Datetime::parse(std::string_view text) {
  auto parts = toml::parse_datetime(text);
  // A bare text has no place in a tree, so an empty path is passed for the message.
  if (!parts) return std::unexpected(bad_datetime(text, detail::Where::at({})));
  Datetime dt;
  if (parts->has_date) {
    dt.date = Date{parts->year, static_cast<unsigned>(parts->month), static_cast<unsigned>(parts->day)};
  }
  if (parts->has_time) {
    // Seconds left out of the text are stored as 0, and from then on look the same as written
    // zeros.
    dt.time = Time{parts->hour, parts->minute, parts->has_second ? parts->second : 0,
                   static_cast<int>(parts->nanos)};
  }
  // An offset of zero is still stored: it tells a UTC time from a local one, which has no offset
  // at all.
  if (parts->offset != toml::DatetimeParts::Offset::None) dt.offset = std::chrono::minutes{parts->offset_minutes};
  return dt;
}

// Only a date-time with an offset names a moment, so anything else is refused rather than taken as
// UTC. For 09:30+02:00 the result is 07:30.
std::expected<std::chrono::sys_time<std::chrono::nanoseconds>, Error> Datetime::utc() const {
  if (!offset) return std::unexpected(wrong_shape(*this, "an offset date-time"));
  auto since = since_epoch(*this, *offset);
  if (!since) return std::unexpected(std::move(since.error()));
  return std::chrono::sys_time<std::chrono::nanoseconds>{*since};
}

std::expected<std::chrono::local_time<std::chrono::nanoseconds>, Error> Datetime::local() const {
  // An offset is refused rather than dropped, since dropping it would turn a fixed moment into a
  // wall-clock time without notice.
  if (offset || !date || !time) return std::unexpected(wrong_shape(*this, "a local date-time"));
  auto since = since_epoch(*this, std::chrono::minutes{0});
  if (!since) return std::unexpected(std::move(since.error()));
  return std::chrono::local_time<std::chrono::nanoseconds>{*since};
}

const Value* Value::find(std::string_view path) const {
  PathWalk w = walk_path(*this, path, PathForm::Quoted, [](const Value&, const Value&) {});
  // An absent value, a malformed path and a step into something that is no container all come back
  // as nullptr; locate makes the same walk and tells them apart.
  return w.stop == PathWalk::Stop::End ? w.at : nullptr;
}

namespace detail {

Error wrong_kind(const Value& found, Expect expected, const Where& where) {
  std::string path = render(where);
  // Gives, for example, "expected an integer at `server.port`, found a string".
  return Error(ErrorKind::WrongKind,
               concat("expected ", expected_word(expected), at_path(path), ", found ", found_word(found)), path);
}

Error not_found(std::string_view path) {
  return Error(ErrorKind::NotFound, concat("no value at `", path, "`"), std::string(path));
}

std::expected<bool, Error> read_bool(const Value& v, const Where& where) {
  // Nothing is converted: the number 1 and the string "true" are both refused.
  if (!is_kind(v, Kind::Bool)) return std::unexpected(wrong_kind(v, Expect::Bool, where));
  return bool_of(v);
}

std::expected<std::int64_t, Error> read_signed(const Value& v, const Where& where, int bits) {
  if (!is_integer(v)) return std::unexpected(wrong_kind(v, Expect::Integer, where));
  // The unsigned form is for integers above the int64 range, so no signed width can hold one.
  if (form_of(v) == NumForm::UInt) return std::unexpected(integer_out_of_range(v, where, bits, true));
  std::int64_t i = int_of(v);
  // Skipped for 64 bits, where any int64 fits and computing the maximum would itself overflow. For
  // 8 bits the bounds are 127 and -128.
  if (bits < 64) {
    const std::int64_t max = (std::int64_t{1} << (bits - 1)) - 1;
    if (i > max || i < -max - 1) return std::unexpected(integer_out_of_range(v, where, bits, true));
  }
  return i;
}

std::expected<std::uint64_t, Error> read_unsigned(const Value& v, const Where& where, int bits) {
  if (!is_integer(v)) return std::unexpected(wrong_kind(v, Expect::Integer, where));
  if (form_of(v) == NumForm::UInt) return uint_of(v);  // above int64, so 64 bits wide
  std::int64_t i = int_of(v);
  // Any bit left after the shift lies above the width: 70000 >> 16 is 1 and is refused, while
  // 65535 >> 16 is 0 and passes. The width is tested first because shifting a 64-bit value by 64
  // is undefined.
  if (i < 0 || (bits < 64 && static_cast<std::uint64_t>(i) >> bits != 0)) {
    return std::unexpected(integer_out_of_range(v, where, bits, false));
  }
  return static_cast<std::uint64_t>(i);
}

std::expected<double, Error> read_double(const Value& v, const Where& where) {
  return read_floating<double>(v, where, "a double");
}

std::expected<float, Error> read_float(const Value& v, const Where& where) {
  return read_floating<float>(v, where, "a float");
}

std::expected<std::string_view, Error> read_string(const Value& v, const Where& where) {
  if (!is_kind(v, Kind::String)) return std::unexpected(wrong_kind(v, Expect::String, where));
  // The view does not own its text. A short text lies inside the Value's own sixteen bytes, so
  // moving, changing or destroying the Value leaves the view dangling.
  return text_of(v);
}

std::expected<Datetime, Error> read_datetime(const Value& v, const Where& where) {
  if (is_kind(v, Kind::String)) {
    // What an environment variable or an override gives: JSON has no
    // date-time, so one arrives as a string.
    auto dt = Datetime::parse(text_of(v));
    if (dt) return dt;
    std::string path = render(where);
    return std::unexpected(Error(ErrorKind::BadDatetime,
                                 concat("string `", text_of(v), "`", at_path(path),
                                        " is not a date-time (RFC 3339, as 2026-12-01T09:30:00Z)"),
                                 path));
  }
  if (!is_kind(v, Kind::Datetime)) return std::unexpected(wrong_kind(v, Expect::Datetime, where));
  // A value of this kind holds its date-time as text, and that text may not parse, so it can still
  // fail here.
  auto dt = Datetime::parse(text_of(v));
  if (!dt) return std::unexpected(bad_datetime(text_of(v), where));
  return dt;
}

Error missing_field(const Where& where, std::string_view key) {
  // The key is added as one more step below `where`, so the path names the member that is missing
  // and not the object around it.
  std::string path = render(Where::member(where, key));
  return Error(ErrorKind::NotFound, concat("no value at `", path, "`"), path);
}

Error unknown_key(const Where& where, std::string_view key) {
  std::string path = render(Where::member(where, key));
  return Error(ErrorKind::UnknownKey, concat("unknown key at `", path, "`: no field takes it"), path);
}

std::expected<std::int64_t, Error> read_duration_signed(const Value& v, const Where& where, std::intmax_t num,
                                                        std::intmax_t den, int bits) {
  auto ticks = duration_ticks(v, where, num, den, bits, true);
  if (!ticks) return std::unexpected(std::move(ticks.error()));
  // Cannot lose anything: duration_ticks has already held the count within `bits`.
  return static_cast<std::int64_t>(*ticks);
}

std::expected<std::uint64_t, Error> read_duration_unsigned(const Value& v, const Where& where, std::intmax_t num,
                                                           std::intmax_t den, int bits) {
  auto ticks = duration_ticks(v, where, num, den, bits, false);
  if (!ticks) return std::unexpected(std::move(ticks.error()));
  return static_cast<std::uint64_t>(*ticks);
}

std::expected<long double, Error> read_duration_floating(const Value& v, const Where& where, std::intmax_t num,
                                                         std::intmax_t den, long double max) {
  auto read = read_duration(v, where);
  if (!read) return std::unexpected(std::move(read.error()));
  // No whole number is asked for here, unlike duration_ticks: 90s in minutes is simply 1.5.
  long double ticks = static_cast<long double>(read->attoseconds) * static_cast<long double>(den) /
                      (static_cast<long double>(num) * 1e18L);
  // Written as a negated comparison so that a NaN would be refused too.
  if (!(std::fabs(ticks) <= max)) {
    return std::unexpected(duration_out_of_range(*read, where, concat("does not fit in ", tick_name(num, den, 0, false))));
  }
  return ticks;
}

std::expected<const Value*, Error> locate(const Value& root, std::string_view path) {
  return walk_answer(walk_path(root, path, PathForm::Quoted, [](const Value&, const Value&) {}), path);
}

}  // namespace detail

std::expected<const Value*, Error> walk_answer(const PathWalk& w, std::string_view path) {
  using detail::Expect;
  using detail::Where;
  switch (w.stop) {
    case PathWalk::Stop::End: return w.at;
    // An absent value is not an error at this level: the caller gets a null pointer and decides
    // what that means.
    case PathWalk::Stop::Absent: return nullptr;
    case PathWalk::Stop::NotContainer:
      // The walk met a value it could not step into. The error names that value and not the whole
      // path: for `server.port.x` with an integer port, it says an object was expected at
      // `server.port`.
      return std::unexpected(detail::wrong_kind(*w.at, w.wanted_index ? Expect::Array : Expect::Object,
                                                Where::at(path.substr(0, w.prefix))));
    case PathWalk::Stop::Malformed: break;
  }
  bool empty = w.malformed == PathError::Case::EmptyPath;
  return std::unexpected(PathError{w.malformed, empty ? std::string() : std::string(path)}.to_error());
}

}  // namespace plyx
