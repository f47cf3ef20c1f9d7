/*
 * Checks reading date-time text into DatetimeParts and writing the parts back as canonical text.
 * Accepted inputs run from text to parts to text, and the result is read again to show that it is
 * stable. One test fills the parts by hand, so the writer is exercised without the reader, and
 * refused inputs must report both a position and an exact message. The tests share no state and
 * can run in any order.
 */
#include "read/datetime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plyx::toml {
namespace {

// The canonical text must itself be valid input that maps to itself, because the loop reads it
// back and expects no further change.
struct CanonicalCase {
  std::string input;
  std::string canonical;
};

// Canonical form uses upper-case `T` and `Z`, turns a space delimiter into `T` and writes a
// `-00:00` offset as `+00:00`. Precision is kept where it carries meaning: `07:32` gains no
// seconds. Trailing zeros of a fraction are dropped, but one digit stays, so `.500` becomes `.5`
// and `.000` becomes `.0`.
TEST(Datetime, CanonicalTextOfEveryKind) {
  const std::vector<CanonicalCase> cases = {
      // Offset date-times.
      {"1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"},
      {"1979-05-27t07:32:00z", "1979-05-27T07:32:00Z"},
      {"1979-05-27 07:32:00Z", "1979-05-27T07:32:00Z"},
      {"1979-05-27T00:32:00-07:00", "1979-05-27T00:32:00-07:00"},
      {"1979-05-27T00:32:00.5-07:00", "1979-05-27T00:32:00.5-07:00"},
      {"1979-05-27T00:32:00.999999+05:30", "1979-05-27T00:32:00.999999+05:30"},
      {"1979-05-27T00:32:00-00:00", "1979-05-27T00:32:00+00:00"},
      {"1979-05-27T00:32:00+00:00", "1979-05-27T00:32:00+00:00"},
      {"1979-05-27 07:32Z", "1979-05-27T07:32Z"},
      {"1979-05-27 07:32-07:00", "1979-05-27T07:32-07:00"},
      // Local date-times.
      {"1979-05-27T07:32:00", "1979-05-27T07:32:00"},
      {"1979-05-27T07:32", "1979-05-27T07:32"},
      {"1979-05-27T00:32:00.999999", "1979-05-27T00:32:00.999999"},
      // Local dates and times.
      {"1979-05-27", "1979-05-27"},
      {"0000-01-01", "0000-01-01"},
      {"07:32:00", "07:32:00"},
      {"07:32", "07:32"},
      {"00:32:00.500", "00:32:00.5"},
      {"00:32:00.000", "00:32:00.0"},
      {"00:00:00.123456789", "00:00:00.123456789"},
      // Digits past nanoseconds are truncated, never rounded.
      {"00:00:00.1234567899", "00:00:00.123456789"},
      {"00:00:00.9999999999", "00:00:00.999999999"},
      {"00:00:00.0000000009", "00:00:00.0"},
      // Leap days and leap seconds.
      {"2000-02-29", "2000-02-29"},
      {"2024-02-29T23:59:60Z", "2024-02-29T23:59:60Z"},
      {"1979-05-27T23:59:59+23:59", "1979-05-27T23:59:59+23:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parts = parse_datetime(c.input);
    // The assertion guards the dereference below; a failure here leaves the whole test, so later
    // cases are not run.
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(canonical_text(*parts), c.canonical);
    // The canonical text reads back to the same text.
    auto again = parse_datetime(c.canonical);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(canonical_text(*again), c.canonical);
  }
}

TEST(Datetime, KeepsTheParts) {
  auto parts = parse_datetime("1979-05-27T00:32:00.25-07:30");
  ASSERT_TRUE(parts.has_value());
  EXPECT_TRUE(parts->has_date);
  EXPECT_EQ(parts->year, 1979);
  EXPECT_EQ(parts->month, 5);
  EXPECT_EQ(parts->day, 27);
  EXPECT_TRUE(parts->has_time);
  EXPECT_EQ(parts->hour, 0);
  EXPECT_EQ(parts->minute, 32);
  EXPECT_TRUE(parts->has_second);
  EXPECT_TRUE(parts->has_fraction);
  // The fraction is scaled to nine digits: `.25` is read as 250000000, not as 25.
  EXPECT_EQ(parts->nanos, 250000000u);
  EXPECT_EQ(parts->offset, DatetimeParts::Offset::Minutes);
  // The sign covers hours and minutes together: -(7 * 60 + 30) = -450, where negating the hours
  // alone would give -390.
  EXPECT_EQ(parts->offset_minutes, -450);

  auto time = parse_datetime("07:32");
  ASSERT_TRUE(time.has_value());
  EXPECT_FALSE(time->has_date);
  // A missing second is recorded as missing rather than as zero, which lets `07:32` and `07:32:00`
  // be written back differently.
  EXPECT_FALSE(time->has_second);
  EXPECT_EQ(time->offset, DatetimeParts::Offset::None);
}

TEST(Datetime, CanonicalTextFromBuiltParts) {
  DatetimeParts parts;
  parts.has_date = true;
  // The writer pads the year to four digits, so 5 becomes `0005`.
  parts.year = 5;
  parts.month = 1;
  parts.day = 2;
  parts.has_time = true;
  parts.hour = 3;
  parts.minute = 4;
  parts.has_fraction = true;  // a fraction without a second still writes :00
  // As nine digits this is 000000010; the leading zeros must stay and the trailing one goes,
  // giving `.00000001`.
  parts.nanos = 10;
  parts.offset = DatetimeParts::Offset::Minutes;
  // Zero minutes with this offset kind is written `+00:00`, not `Z`; the kind decides the form,
  // not the value.
  parts.offset_minutes = 0;
  EXPECT_EQ(canonical_text(parts), "0005-01-02T03:04:00.00000001+00:00");
}

// The offset counts from zero to the start of the part at fault, not to the wrong digit inside it.
// It equals the input's length when text ends too early, as with `1979-05-27T` and 11.
struct RejectCase {
  std::string input;
  std::size_t offset;
  std::string description;
};

// A trailing space is judged by where it stands. After a bare date it is taken as the delimiter,
// so an hour is expected at 11; after a full date-time it is unexpected text at 19.
TEST(Datetime, RejectsWhatTomlRejects) {
  const std::vector<RejectCase> cases = {
      {"", 0, "expected a date (YYYY-MM-DD) or a time (HH:MM)"},
      {"1979-13-01", 5, "month must be 01 to 12"},                  // month over
      {"1979-00-01", 5, "month must be 01 to 12"},                  // month under
      {"1979-05-00", 8, "day is out of range for the month"},       // day zero
      {"1979-04-31", 8, "day is out of range for the month"},       // day over for the month
      {"2023-02-29", 8, "day is out of range for the month"},       // not a leap year
      {"1900-02-29", 8, "day is out of range for the month"},       // centuries are not leap years
      {"1979-5-27", 5, "expected a two-digit month"},               // month without its leading zero
      {"1979-05x27", 7, "expected `-` between month and day"},
      {"1979-05-2", 8, "expected a two-digit day"},
      {"79-05-27", 0, "the year must have four digits"},            // two-digit year
      {"10000-01-01", 0, "the year must have four digits"},         // five-digit year
      {"1979-05-27T", 11, "expected a two-digit hour after the date"},  // a delimiter with no time
      {"1979-05-27x07:32:00", 10, "expected `T` or a space between the date and the time"},  // unknown delimiter
      {"1979-05-27  07:32:00", 11, "expected a two-digit hour after the date"},
      {"24:00:00", 0, "hour must be 00 to 23"},
      {"23:60:00", 3, "minute must be 00 to 59"},
      {"23:59:61", 6, "second must be 00 to 60"},
      {"7:32:00", 0, "expected a date (YYYY-MM-DD) or a time (HH:MM)"},
      {"0732", 2, "expected `:` between hour and minute"},
      {"07:3", 3, "expected a two-digit minute"},
      {"07:32:1", 6, "expected a two-digit second"},
      {"07:32:00.", 9, "expected digits after the decimal point"},  // fraction without digits
      {"07:32.5", 5, "unexpected text in the date-time"},           // fraction needs seconds
      {"07:32:00Z", 8, "a local time cannot have an offset"},       // local time with an offset
      {"07:32:00+01:00", 8, "a local time cannot have an offset"},
      {"1979-05-27T07:32:00+24:00", 20, "offset hour must be 00 to 23"},
      {"1979-05-27T07:32:00+01:60", 23, "offset minutes must be 00 to 59"},
      {"1979-05-27T07:32:00+0100", 22, "expected `:` in the offset"},
      {"1979-05-27T07:32:00+01", 22, "expected `:` in the offset"},
      {"1979-05-27T07:32:00+1:00", 20, "expected a two-digit offset hour"},
      {"1979-05-27T07:32:00+01:5", 23, "expected two-digit offset minutes"},
      {"1979-05-27T07:32:00ZZ", 20, "unexpected text in the date-time"},
      {"1979-05-27T07:32:00 ", 19, "unexpected text in the date-time"},
      {"1979-05-27 ", 11, "expected a two-digit hour after the date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_datetime_detailed(c.input);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().offset, c.offset);
    // Descriptions are compared word for word, so rewording a message in the reader means changing
    // this table too.
    EXPECT_EQ(parsed.error().description, c.description);
    // Both entry points must refuse the same text.
    EXPECT_FALSE(parse_datetime(c.input).has_value());
  }
}

}  // namespace
}  // namespace plyx::toml
