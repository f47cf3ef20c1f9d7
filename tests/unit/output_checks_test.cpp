/*
 * Checks what is refused or replaced before a document is written as JSON or TOML. `to_json` and
 * `to_toml` either hand the value back unchanged or fail with a message that lists the path of
 * each offending value, up to a limit. The helpers `json_failure` and `toml_failure` reduce that
 * to a message, empty on success, so that the limit test can run both through one function
 * pointer. The last tests go through `emit`, where nulls can be replaced before the TOML check
 * runs.
 */
#include <gtest/gtest.h>

#include "support.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "plyx/format.hpp"
#include "format.hpp"
#include "check/output_checks.hpp"

namespace plyx {
namespace {

using namespace plyx::test;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");



// The values sit at the edge of what must pass: negative zero, the largest double, the largest
// unsigned 64-bit integer, and the null and datetime that only the TOML check restricts.
TEST(ToJson, PassesAFiniteDocumentThroughUnchanged) {
  Value doc = obj({{"f", Value::floating(-0.0)},
                   {"big", Value::floating(std::numeric_limits<double>::max())},
                   {"u", Value::uinteger(std::numeric_limits<std::uint64_t>::max())},
                   {"n", Value::null()},
                   {"d", Value::datetime("1979-05-27")},
                   {"list", arr({Value::floating(1.5), obj({})})}});
  auto result = to_json(doc);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, doc);
}

TEST(ToJson, ListsEveryNonFiniteFloatInWalkOrder) {
  // The finite 1.0 and the integer must not be listed. A NaN is written without a sign, so `-kNaN`
  // also gives `nan`, whereas negative infinity keeps its minus.
  Value doc = obj({{"a", Value::floating(kInf)},
                   {"ok", Value::floating(1.0)},
                   {"servers", arr({Value::integer(1), obj({{"port", Value::floating(-kInf)}})})},
                   {"b", obj({{"c", Value::floating(kNaN)}, {"d", Value::floating(-kNaN)}})},
                   {"x.y", Value::floating(kInf)}});
  auto result = to_json(std::move(doc));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "cannot serialize non-finite number to JSON\n"
            "  --> a: `inf`\n"
            "  --> servers[1].port: `-inf`\n"
            "  --> b.c: `nan`\n"
            "  --> b.d: `nan`\n"
            "  --> [\"x.y\"]: `inf`");  // a key that holds a dot is quoted, so that the path reads back
  // The conversion to the general error keeps the message whole and adds a kind that callers can
  // test.
  Error error = result.error().to_error();
  EXPECT_EQ(error.kind(), ErrorKind::NonFiniteFloat);
  EXPECT_EQ(error.message(), result.error().message());
}

TEST(ToJson, NonFiniteFloatInAnArrayAtTheTop) {
  auto result = to_json(arr({Value::floating(1.0), Value::floating(kNaN)}));
  ASSERT_FALSE(result);
  // With no key above it, the path begins directly with the index.
  EXPECT_EQ(result.error().message(), "cannot serialize non-finite number to JSON\n  --> [1]: `nan`");
}

const Value kNull = Value::null();
// 2^64 - 1, beyond the signed 64-bit range that TOML integers are held to, though JSON takes it.
const Value kHuge = Value::uinteger(std::numeric_limits<std::uint64_t>::max());
// A datetime value can carry any text, so its form has to be checked on output.
const Value kBadDate = Value::datetime("yesterday");

// The message of the to_toml failure, or "" when it passes.
std::string toml_failure(Value value) {
  auto result = to_toml(std::move(value));
  return result ? "" : result.error().message();
}

TEST(ToToml, ListsEveryNullInWalkOrder) {
  Value doc = obj({{"a", kNull}, {"b", obj({{"c", kNull}})}, {"list", arr({Value::integer(1), kNull})}});
  EXPECT_EQ(toml_failure(std::move(doc)),
            "cannot serialize null to TOML\n"
            "  --> a\n"
            "  --> b.c\n"
            "  --> list[1]");
}

TEST(ToToml, WalkVisitsEachValueBeforeItsContents) {
  // The order of members, not of kinds or depth, decides the order of lines.
  Value doc = obj({{"z", arr({kNull, obj({{"k", kNull}}), arr({kNull})})},
                   {"a.b", obj({{"n", kNull}})},
                   {"m", kNull}});
  EXPECT_EQ(toml_failure(std::move(doc)),
            "cannot serialize null to TOML\n"
            "  --> z[0]\n"
            "  --> z[1].k\n"
            "  --> z[2][0]\n"
            "  --> [\"a.b\"].n\n"  // quoted: the key holds a dot
            "  --> m");
}

// Nulls come before integers and integers before datetimes, whatever the order in the document:
// the first case has `d` and `b` ahead of `a`, yet only the null is reported. Fixing one list may
// therefore bring up the next.
TEST(ToToml, ReportsOnlyTheFirstNonEmptyList) {
  EXPECT_EQ(toml_failure(obj({{"d", kBadDate}, {"b", kHuge}, {"a", kNull}})),
            "cannot serialize null to TOML\n  --> a");
  EXPECT_EQ(toml_failure(obj({{"d", kBadDate}, {"b", kHuge}, {"c", arr({kHuge})}})),
            "cannot serialize integer to TOML\n"
            "  --> b: `18446744073709551615`\n"
            "  --> c[0]: `18446744073709551615`");
  // The valid date is left out, while 1979-02-30 is listed: it has the right shape, but February
  // has no such day.
  EXPECT_EQ(toml_failure(obj({{"d", kBadDate}, {"ok", Value::datetime("1979-05-27")},
                              {"e", arr({Value::datetime(""), Value::datetime("1979-02-30")})}})),
            "cannot serialize datetime to TOML\n"
            "  --> d: `yesterday`\n"
            "  --> e[0]: ``\n"
            "  --> e[1]: `1979-02-30`");
}

TEST(ToToml, ErrorKindsFollowTheReportedList) {
  // The first two rows also hold an offender of a later list, so the kind must follow the list
  // that was reported and not merely one that was found.
  const std::pair<Value, ErrorKind> cases[] = {
      {obj({{"a", kNull}, {"b", kHuge}}), ErrorKind::NullInToml},
      {obj({{"b", kHuge}, {"d", kBadDate}}), ErrorKind::IntegerOutOfRange},
      {obj({{"d", kBadDate}}), ErrorKind::BadDatetime},
  };
  for (const auto& [doc, kind] : cases) {
    auto result = to_toml(doc);
    ASSERT_FALSE(result.has_value());
    Error error = result.error().to_error();
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(error.message(), result.error().message());
    EXPECT_EQ(error.cause(), nullptr);
  }
}

// TOML has its own spellings for infinity and NaN, so the floats refused for JSON pass here. The
// integer is the largest that passes, and a time without a date is a valid datetime.
TEST(ToToml, AcceptsEveryFloatAndValidDatetimesAndPassesTheValueThrough) {
  Value doc = obj({{"inf", Value::floating(std::numeric_limits<double>::infinity())},
                   {"nan", Value::floating(std::numeric_limits<double>::quiet_NaN())},
                   {"big", Value::integer(std::numeric_limits<std::int64_t>::max())},
                   {"dates", arr({Value::datetime("1979-05-27T00:32:00.5-07:00"), Value::datetime("07:32")})},
                   {"empty", obj({})}});
  auto result = to_toml(doc);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, doc);
  EXPECT_TRUE(to_toml(obj({})).has_value());
}

// Both conversions list their places within kReportLimit, then count the
// rest on one last line.
struct BoundCase {
  const char* name;
  Value offender;
  // The line feed, two spaces, arrow and space make 7 bytes. For infinity the colon, space and
  // quoted `inf` add 7 more, which gives the 14 in the table below.
  std::size_t fixed;  // the bytes of a line besides its path
  std::string header;
  // One of the two helpers that return a message, so that a row carries its own conversion.
  std::string (*failure)(Value);
};

// Has the same signature as `toml_failure`, which `BoundCase::failure` requires.
std::string json_failure(Value value) {
  auto result = to_json(std::move(value));
  return result ? "" : result.error().message();
}

// Members whose lines take 64 KiB each, the last one the rest, so that the
// report comes to exactly `total` bytes; then `extra` short members.
constexpr std::size_t kLine = 64 << 10;

// The header counts towards `total`, so `total` must be larger than it. The keys hold only
// letters, digits and underscores, so their paths need no quotes and the length of a line is known
// in advance.
Value filled(const BoundCase& c, std::size_t total, std::size_t extra) {
  Map m;
  std::size_t rest = total - c.header.size();
  for (std::size_t n = 0; rest > 0; ++n) {
    // Takes a full line only while two would fit, so the last one is at least as long as the
    // others and never too short for its key. With 150 KiB left the lines are 64 and 86 KiB.
    std::size_t line = rest >= 2 * kLine ? kLine : rest;
    // Built with += only: GCC 12 warns wrongly about operator+ on a literal
    // and a temporary string.
    std::string key = "k";
    key += std::to_string(n);
    key += '_';
    // Pads the key until the path and the fixed bytes fill the line exactly. The number at the
    // front keeps the keys distinct.
    key.resize(line - c.fixed, 'x');
    m.insert(key, c.offender);
    rest -= line;
  }
  for (std::size_t n = 0; n < extra; ++n) {
    std::string key = "z";
    key += std::to_string(n);
    m.insert(key, c.offender);
  }
  return Value::object(std::move(m));
}

TEST(ReportLimit, ListsWithinTheBoundAndCountsTheRest) {
  const BoundCase cases[] = {
      {"null", kNull, 7, "cannot serialize null to TOML", toml_failure},
      {"inf", Value::floating(kInf), 14, "cannot serialize non-finite number to JSON", json_failure},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fits = c.failure(filled(c, kReportLimit, 0));
    // A report of exactly the limit is still listed in full; the bound is inclusive.
    EXPECT_EQ(fits.size(), kReportLimit);
    EXPECT_TRUE(fits.starts_with(c.header + "\n  --> k0_xxx"));
    // The last character of the last key, which shows that it was not cut. For null that is the
    // final byte of the report; for infinity it is the eighth from the end, before the seven bytes
    // of the quoted value.
    EXPECT_EQ(fits[fits.size() - c.fixed + 6], 'x');
    EXPECT_EQ(fits.find("more place"), std::string::npos);

    // The first member past the bound, and every one after it however short,
    // is counted instead.
    EXPECT_EQ(c.failure(filled(c, kReportLimit, 1)), fits + "\n  ... and 1 more place");
    // The closing line is added on top of the limit, so the text as a whole may be longer than
    // `kReportLimit`.
    EXPECT_EQ(c.failure(filled(c, kReportLimit, 3)), fits + "\n  ... and 3 more places");
    std::string all_but_last = fits.substr(0, fits.rfind("\n  --> "));
    // One byte more pushes the last long line over the bound, so it is dropped whole. The two
    // short members would fit in the space it leaves but are counted as well, which makes 3.
    EXPECT_EQ(c.failure(filled(c, kReportLimit + 1, 2)), all_but_last + "\n  ... and 3 more places");
  }
}

// The string "null" must stay as it is: values are replaced by their kind, not by their text.
TEST(ReplaceNulls, ReplacesInArraysAndObjectsInPlace) {
  Value doc = obj({{"list", arr({Value::integer(1), kNull, obj({{"x", kNull}})})},
                   {"keep", Value::string("null")},
                   {"top", kNull}});
  replace_nulls(doc, "none");
  EXPECT_EQ(doc, obj({{"list", arr({Value::integer(1), Value::string("none"),
                                    obj({{"x", Value::string("none")}})})},
                      {"keep", Value::string("null")},
                      {"top", Value::string("none")}}));
}

TEST(ReplaceNulls, TextIsUsedVerbatimEvenWhenEmptyOrNumeric) {
  // The replacement is not parsed, so "0" becomes a string and not a number.
  for (std::string_view text : {"", "0", "a long replacement text that is not inline"}) {
    SCOPED_TRACE(text);
    Value doc = obj({{"a", kNull}});
    replace_nulls(doc, text);
    EXPECT_EQ(doc, obj({{"a", Value::string(text)}}));
  }
}

// Puts success and failure into one string, with `error: ` in front of a failure, so that a test
// compares either with a single check.
std::string emitted_toml(Value doc, std::optional<std::string> null_as = std::nullopt,
                         bool pretty = true) {
  auto text = emit(std::move(doc), Format::Toml, pretty, null_as);
  return text ? *text : "error: " + text.error().message();
}

// Even an empty document gives one line feed, and a table without members still gets its header.
TEST(EmitToml, EndsWithExactlyOneLineFeed) {
  EXPECT_EQ(emitted_toml(obj({})), "\n");
  EXPECT_EQ(emitted_toml(obj({{"a", Value::integer(1)}})), "a = 1\n");
  EXPECT_EQ(emitted_toml(obj({{"t", obj({})}})), "[t]\n");
}

TEST(EmitToml, NullAsSubstitutesBeforeTheCheck) {
  Value doc = obj({{"a", kNull}, {"b", arr({kNull, Value::integer(2)})}});
  EXPECT_EQ(emitted_toml(doc, "none", false), "a = \"none\"\nb = [\"none\", 2]\n");
  EXPECT_EQ(emitted_toml(doc, "", false), "a = \"\"\nb = [\"\", 2]\n");
  EXPECT_EQ(emitted_toml(doc, "0", false), "a = \"0\"\nb = [\"0\", 2]\n");
  // The same document without a replacement fails, so it was the substitution that let the calls
  // above through.
  EXPECT_EQ(emitted_toml(doc), "error: cannot serialize null to TOML\n  --> a\n  --> b[0]");
}

TEST(EmitToml, FailureCarriesTheKindForItsHint) {
  // The replacement text is given but has no bearing on an integer, which still fails with its own
  // kind.
  auto text = emit(obj({{"n", kHuge}}), Format::Toml, true, "none");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), ErrorKind::IntegerOutOfRange);
  EXPECT_EQ(text.error().message(), "cannot serialize integer to TOML\n  --> n: `18446744073709551615`");
}

}  // namespace
}  // namespace plyx
