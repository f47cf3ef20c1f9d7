// TOML date-times: parsing their text and writing the canonical form that a
// Datetime value holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace plyx::toml {

struct DatetimeParts {
  bool has_date = false;
  int year = 0, month = 0, day = 0;
  bool has_time = false;
  int hour = 0, minute = 0;
  bool has_second = false;
  int second = 0;
  bool has_fraction = false;
  std::uint32_t nanos = 0;  // digits past nine are truncated
  enum class Offset { None, Z, Minutes } offset = Offset::None;
  int offset_minutes = 0;
};

// The whole text must be one TOML date-time: offset date-time, local
// date-time (`T`, `t` or one space between), local date or local time.
// Seconds are optional. Values are range-checked (month, day of month with
// leap years, hour, minute, second up to 60, offset up to 23:59).
std::optional<DatetimeParts> parse_datetime(std::string_view text);

// Why a text is not a date-time, for the reader's messages: `offset` is the
// byte of `text` where the problem was found.
struct DatetimeError {
  std::size_t offset = 0;
  const char* description = "";
};

// parse_datetime, telling where and why it fails.
std::expected<DatetimeParts, DatetimeError> parse_datetime_detailed(std::string_view text);

// 1979-05-27T07:32:00Z, 1979-05-27T00:32:00.5-07:00, 1979-05-27, 07:32.
std::string canonical_text(const DatetimeParts& parts);
// The same text, written into `buffer` (replacing its content); returns it.
std::string_view canonical_text(const DatetimeParts& parts, std::string& buffer);

}  // namespace plyx::toml
