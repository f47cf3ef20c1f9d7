/*
 * Converts TOML date-times between text and DatetimeParts. Parsing sends one Cursor through the
 * date, the separator, the time and the offset; each step advances it or records where and why it
 * failed and returns false, and the driver then returns that error. Text left over at the end is
 * an error too. Writing goes the other way and is steered by the `has_` flags, so what was absent
 * from the input stays absent, while separators, `z` and trailing zeros of a fraction are
 * normalised.
 */
#include "read/datetime.hpp"

#include <charconv>

namespace plyx::toml {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Century years count only when divisible by 400: 1900 is not a leap year, 2000 is.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be 1 to 12, since it indexes the table; `read_date` checks it first.
int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// A left-to-right reader over the text; every read checks the end first. The
// first failure is kept for the caller: the steps below return false after
// recording it.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  // The `'\0'` given at the end can also be a real byte of the text, so callers that must tell the
  // two apart ask `at_end` as well.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }

  // Exactly `count` digits, nothing less.
  bool digits(int count, int& out) {
    // The subtraction cannot wrap: `advance` is called only where a character is known to be
    // present, so `pos_` never passes the size.
    if (text_.size() - pos_ < static_cast<std::size_t>(count)) return false;
    int value = 0;
    for (int k = 0; k < count; ++k) {
      char c = text_[pos_ + static_cast<std::size_t>(k)];
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    // Position and `out` change only once all digits have been read, so a failed call leaves both
    // as they were.
    pos_ += static_cast<std::size_t>(count);
    out = value;
    return true;
  }

  bool eat(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }

  bool fail(std::size_t at, const char* why) {
    error_ = DatetimeError{at, why};
    return false;
  }
  std::unexpected<DatetimeError> error() const { return std::unexpected(error_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  DatetimeError error_;
};

using Result = std::expected<DatetimeParts, DatetimeError>;

Result fail(std::size_t at, const char* why) { return std::unexpected(DatetimeError{at, why}); }

// Tests just the opening shape. `1979-` passes and then fails in `read_date` with a missing month
// at offset 5.
bool starts_with_date(std::string_view text) {
  return text.size() > 4 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]) &&
         is_digit(text[3]) && text[4] == '-';
}

// YYYY-MM-DD, where the text opens with four digits and a `-`.
bool read_date(Cursor& in, DatetimeParts& parts) {
  parts.has_date = true;
  // The result can be ignored because the caller has already seen the four digits.
  in.digits(4, parts.year);
  in.advance();  // the `-` seen above
  // Remembers where the field starts, so a range error points at its first digit: `2023-13-01` is
  // reported at offset 5, not after the month.
  std::size_t at = in.pos();
  if (!in.digits(2, parts.month)) return in.fail(at, "expected a two-digit month");
  if (parts.month < 1 || parts.month > 12) return in.fail(at, "month must be 01 to 12");
  if (!in.eat('-')) return in.fail(in.pos(), "expected `-` between month and day");
  at = in.pos();
  if (!in.digits(2, parts.day)) return in.fail(at, "expected a two-digit day");
  // Depends on the month check above. `2024-02-29` passes, while `2023-02-29` fails at offset 8.
  if (parts.day < 1 || parts.day > days_in_month(parts.year, parts.month)) {
    return in.fail(at, "day is out of range for the month");
  }
  return true;
}

// After the seconds' `.`: nanoseconds, the first nine digits, padded; the
// rest are truncated.
bool read_fraction(Cursor& in, DatetimeParts& parts) {
  if (!is_digit(in.peek()) || in.at_end()) {
    return in.fail(in.pos(), "expected digits after the decimal point");
  }
  parts.has_fraction = true;
  std::uint32_t nanos = 0;
  int count = 0;
  while (!in.at_end() && is_digit(in.peek())) {
    // Nine digits give at most 999999999, which fits in 32 bits. Later digits are consumed but not
    // counted, so they do not remain as unexpected text.
    if (count < 9) {
      nanos = nanos * 10 + static_cast<std::uint32_t>(in.peek() - '0');
      ++count;
    }
    in.advance();
  }
  // Scales a short fraction to nanoseconds: `.5` reads as 5 with one digit, and eight
  // multiplications make it 500000000.
  for (; count < 9; ++count) nanos *= 10;
  parts.nanos = nanos;
  return true;
}

// HH:MM, then :SS and a fraction if present.
bool read_time(Cursor& in, DatetimeParts& parts) {
  parts.has_time = true;
  std::size_t at = in.pos();
  if (!in.digits(2, parts.hour)) {
    return in.fail(at, parts.has_date ? "expected a two-digit hour after the date"
                                      : "expected a date (YYYY-MM-DD) or a time (HH:MM)");
  }
  if (parts.hour > 23) return in.fail(at, "hour must be 00 to 23");
  if (!in.eat(':')) return in.fail(in.pos(), "expected `:` between hour and minute");
  at = in.pos();
  if (!in.digits(2, parts.minute)) return in.fail(at, "expected a two-digit minute");
  if (parts.minute > 59) return in.fail(at, "minute must be 00 to 59");
  // A fraction can follow only seconds. In `07:32.5` the time ends here, and the `.5` is rejected
  // by the driver as unexpected text at offset 5.
  if (!in.eat(':')) return true;
  at = in.pos();
  if (!in.digits(2, parts.second)) return in.fail(at, "expected a two-digit second");
  // Allows 60 for a leap second, in any minute.
  if (parts.second > 60) return in.fail(at, "second must be 00 to 60");
  parts.has_second = true;
  return !in.eat('.') || read_fraction(in, parts);
}

// `Z`, `z`, +HH:MM or -HH:MM after the time, if present; only a date-time
// may have one.
bool read_offset(Cursor& in, DatetimeParts& parts) {
  // The offset is optional. A character that cannot start one is left unread for the driver's
  // final check.
  if (in.at_end()) return true;
  char c = in.peek();
  bool offset_start = c == 'Z' || c == 'z' || c == '+' || c == '-';
  if (offset_start && !parts.has_date) {
    return in.fail(in.pos(), "a local time cannot have an offset");
  }
  if (c == 'Z' || c == 'z') {
    parts.offset = DatetimeParts::Offset::Z;
    in.advance();
  } else if (c == '+' || c == '-') {
    in.advance();
    int hours = 0, minutes = 0;
    std::size_t at = in.pos();
    if (!in.digits(2, hours)) return in.fail(at, "expected a two-digit offset hour");
    if (hours > 23) return in.fail(at, "offset hour must be 00 to 23");
    if (!in.eat(':')) return in.fail(in.pos(), "expected `:` in the offset");
    at = in.pos();
    if (!in.digits(2, minutes)) return in.fail(at, "expected two-digit offset minutes");
    if (minutes > 59) return in.fail(at, "offset minutes must be 00 to 59");
    parts.offset = DatetimeParts::Offset::Minutes;
    // `-07:30` gives (7 * 60 + 30) * -1 = -450. Both `+00:00` and `-00:00` give 0, which is
    // written back as `+00:00`.
    parts.offset_minutes = (hours * 60 + minutes) * (c == '-' ? -1 : 1);
  }
  return true;
}

}  // namespace

Result parse_datetime_detailed(std::string_view text) {
  DatetimeParts parts;
  Cursor in(text);
  if (starts_with_date(text)) {
    if (!read_date(in, parts)) return in.error();
    // A date alone is complete; once a separator follows, a time is required.
    if (in.at_end()) return parts;
    char sep = in.peek();
    if (sep != 'T' && sep != 't' && sep != ' ') {
      return fail(in.pos(), "expected `T` or a space between the date and the time");
    }
    in.advance();
  } else {
    // Recognises a date whose year has the wrong length, which would otherwise fail as a malformed
    // time: `79-05-27` has two digits and then `-`. In `07:32` a `:` follows, so it goes on to the
    // time.
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    if (n > 0 && n < text.size() && text[n] == '-') return fail(0, "the year must have four digits");
  }
  if (!read_time(in, parts) || !read_offset(in, parts)) return in.error();
  if (!in.at_end()) return fail(in.pos(), "unexpected text in the date-time");
  return parts;
}

std::optional<DatetimeParts> parse_datetime(std::string_view text) {
  auto parsed = parse_datetime_detailed(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

namespace {

// `width` is a minimum: 7 with width 2 becomes `07`, and longer numbers are kept whole. The sign
// goes before the zeros and is not counted.
void put_padded(std::string& out, long value, int width) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value < 0 ? -value : value);
  (void)ec;
  if (value < 0) out += '-';
  for (auto n = end - buf; n < width; ++n) out += '0';
  out.append(buf, end);
}

}  // namespace

std::string canonical_text(const DatetimeParts& parts) {
  std::string out;
  canonical_text(parts, out);
  return out;
}

// The returned view points into `out` and holds only until that string is changed or destroyed.
std::string_view canonical_text(const DatetimeParts& parts, std::string& out) {
  out.clear();
  if (parts.has_date) {
    put_padded(out, parts.year, 4);
    out += '-';
    put_padded(out, parts.month, 2);
    out += '-';
    put_padded(out, parts.day, 2);
  }
  if (parts.has_time) {
    if (parts.has_date) out += 'T';
    put_padded(out, parts.hour, 2);
    out += ':';
    put_padded(out, parts.minute, 2);
    // A fraction needs a seconds field in front of it, so parts that have a fraction but no
    // seconds are written with `00`.
    if (parts.has_second || parts.has_fraction) {
      out += ':';
      put_padded(out, parts.has_second ? parts.second : 0, 2);
    }
    if (parts.has_fraction) {
      out += '.';
      // A zero fraction is kept as `.0`. It also must not reach the trimming loop below, which
      // stops only at a nonzero digit.
      if (parts.nanos == 0) {
        out += '0';
      } else {
        char digits[9];
        std::uint32_t n = parts.nanos;
        // Filling from the right keeps leading zeros: 5000000 becomes `005000000`, which is then
        // trimmed to `005`.
        for (int k = 8; k >= 0; --k) {
          digits[k] = static_cast<char>('0' + n % 10);
          n /= 10;
        }
        int len = 9;
        while (digits[len - 1] == '0') --len;
        out.append(digits, static_cast<std::size_t>(len));
      }
    }
  }
  switch (parts.offset) {
    case DatetimeParts::Offset::None: break;
    case DatetimeParts::Offset::Z: out += 'Z'; break;
    case DatetimeParts::Offset::Minutes: {
      int minutes = parts.offset_minutes;
      out += minutes < 0 ? '-' : '+';
      // The sign is already written, so the division and remainder work on the magnitude: -450
      // gives `-07:30`.
      if (minutes < 0) minutes = -minutes;
      put_padded(out, minutes / 60, 2);
      out += ':';
      put_padded(out, minutes % 60, 2);
      break;
    }
  }
  return out;
}

}  // namespace plyx::toml
