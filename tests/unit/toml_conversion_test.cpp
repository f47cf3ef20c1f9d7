/*
 * Checks how a tree is made ready for TOML and written: to_toml refuses what the format cannot
 * hold, replace_nulls turns nulls into a string, and emit shows the effect of both on the final
 * text. Failures are compared as whole messages, so the tests fix the order of the listed paths as
 * well as the wording. Trees are built from braces with obj and arr, in the order written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "plyx/format.hpp"
#include "plyx/ir.hpp"
#include "plyx/value.hpp"

namespace plyx {
namespace {

using Members = std::initializer_list<std::pair<std::string_view, Value>>;

// Elements of an initializer list are const, so values are copied in and shared constants such as
// kNull can be used again. The order of insertion is the order the failure messages list.
Value obj(Members members) {
  Map map;
  for (const auto& [key, value] : members) map.insert(Key(key), value);
  return Value::object(std::move(map));
}

Value arr(std::initializer_list<Value> elements) { return Value::array(Array(elements)); }

const Value kNull = Value::null();
// This is 18446744073709551615, above 9223372036854775807, the largest signed 64-bit integer, so
// to_toml has to refuse it.
const Value kHuge = Value::uinteger(std::numeric_limits<std::uint64_t>::max());
// Value::datetime takes this text without complaint; the refusal comes from to_toml.
const Value kBadDate = Value::datetime("yesterday");

// The message of the to_toml failure, or "" when it passes.
std::string toml_failure(Value value) {
  auto result = to_toml(std::move(value));
  return result ? "" : result.error().message();
}

TEST(ToTomlTest, ListsEveryNullInWalkOrder) {
  Value doc = obj({{"a", kNull}, {"b", obj({{"c", kNull}})}, {"list", arr({Value::integer(1), kNull})}});
  EXPECT_EQ(toml_failure(std::move(doc)),
            "cannot serialize null to TOML\n"
            "  --> a\n"
            "  --> b.c\n"
            "  --> list[1]");
}

TEST(ToTomlTest, WalkVisitsEachValueBeforeItsContents) {
  // The order of members, not of kinds or depth, decides the order of lines.
  Value doc = obj({{"z", arr({kNull, obj({{"k", kNull}}), arr({kNull})})},
                   {"a.b", obj({{"n", kNull}})},
                   {"m", kNull}});
  // A path shows the key `a.b` without quotes, so `a.b.n` here means the member `n` of one key
  // holding a dot. Array indexes count from 0.
  EXPECT_EQ(toml_failure(std::move(doc)),
            "cannot serialize null to TOML\n"
            "  --> z[0]\n"
            "  --> z[1].k\n"
            "  --> z[2][0]\n"
            "  --> a.b.n\n"
            "  --> m");
}

TEST(ToTomlTest, ReportsOnlyTheFirstNonEmptyList) {
  // Nulls win over integers, and integers over datetimes, wherever they stand: the null comes last
  // in this object and is still the one reported.
  EXPECT_EQ(toml_failure(obj({{"d", kBadDate}, {"b", kHuge}, {"a", kNull}})),
            "cannot serialize null to TOML\n  --> a");
  EXPECT_EQ(toml_failure(obj({{"d", kBadDate}, {"b", kHuge}, {"c", arr({kHuge})}})),
            "cannot serialize integer to TOML\n"
            "  --> b: `18446744073709551615`\n"
            "  --> c[0]: `18446744073709551615`");
  EXPECT_EQ(toml_failure(obj({{"d", kBadDate}, {"e", Value::datetime("")}})),
            "cannot serialize datetime to TOML\n"
            "  --> d: `yesterday`\n"
            "  --> e: ``");
}

TEST(ToTomlTest, ErrorKindsFollowTheReportedList) {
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
    // The converted error carries the whole message itself and wraps no other error.
    EXPECT_EQ(error.cause(), nullptr);
  }
}

TEST(ToTomlTest, AcceptsEveryFloatAndPassesTheValueThrough) {
  Value doc = obj({{"inf", Value::floating(std::numeric_limits<double>::infinity())},
                   {"nan", Value::floating(std::numeric_limits<double>::quiet_NaN())},
                   {"big", Value::integer(std::numeric_limits<std::int64_t>::max())},
                   {"empty", obj({})}});
  auto result = to_toml(doc);
  ASSERT_TRUE(result.has_value());
  // The tree holds a NaN, so this equality must accept a NaN as equal to a NaN, unlike `==` on
  // doubles.
  EXPECT_EQ(*result, doc);
  EXPECT_TRUE(to_toml(obj({})).has_value());
}

TEST(ReplaceNullsTest, ReplacesInArraysAndObjectsInPlace) {
  Value doc = obj({{"list", arr({Value::integer(1), kNull, obj({{"x", kNull}})})},
                   {"keep", Value::string("null")},
                   {"top", kNull}});
  replace_nulls(doc, "none");
  EXPECT_EQ(doc, obj({{"list", arr({Value::integer(1), Value::string("none"),
                                    obj({{"x", Value::string("none")}})})},
                      {"keep", Value::string("null")},
                      {"top", Value::string("none")}}));
}

TEST(ReplaceNullsTest, TextIsUsedVerbatimEvenWhenEmptyOrNumeric) {
  for (std::string_view text : {"", "0", "a long replacement text that is not inline"}) {
    SCOPED_TRACE(text);
    Value doc = obj({{"a", kNull}});
    replace_nulls(doc, text);
    EXPECT_EQ(doc, obj({{"a", Value::string(text)}}));
  }
}

std::string emitted_toml(Value doc, std::optional<std::string> null_as = std::nullopt,
                         bool pretty = true) {
  auto text = emit(std::move(doc), Format::Toml, pretty, null_as);
  return text ? *text : "error: " + text.error().message();
}

TEST(EmitTomlTest, EndsWithExactlyOneLineFeed) {
  // Even an empty document gets its line feed, so the text is one byte long and not empty.
  EXPECT_EQ(emitted_toml(obj({})), "\n");
  EXPECT_EQ(emitted_toml(obj({{"a", Value::integer(1)}})), "a = 1\n");
  EXPECT_EQ(emitted_toml(obj({{"t", obj({})}})), "[t]\n");
}

TEST(EmitTomlTest, NullAsSubstitutesBeforeTheCheck) {
  Value doc = obj({{"a", kNull}, {"b", arr({kNull, Value::integer(2)})}});
  EXPECT_EQ(emitted_toml(doc, "none", false), "a = \"none\"\nb = [\"none\", 2]\n");
  // An empty replacement is still a replacement, unlike std::nullopt, which leaves the nulls in
  // place and makes the last check here fail.
  EXPECT_EQ(emitted_toml(doc, "", false), "a = \"\"\nb = [\"\", 2]\n");
  EXPECT_EQ(emitted_toml(doc, "0", false), "a = \"0\"\nb = [\"0\", 2]\n");
  EXPECT_EQ(emitted_toml(doc), "error: cannot serialize null to TOML\n  --> a\n  --> b[0]");
}

TEST(EmitTomlTest, FailureCarriesTheKindForItsHint) {
  // The replacement text applies to nulls alone, so the integer out of range still stops the
  // writing.
  auto text = emit(obj({{"n", kHuge}}), Format::Toml, true, "none");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), ErrorKind::IntegerOutOfRange);
  EXPECT_EQ(text.error().message(), "cannot serialize integer to TOML\n  --> n: `18446744073709551615`");
}

}  // namespace
}  // namespace plyx
