/*
 * Checks how a `path=value` expression becomes a layer. PathLeaf splits the expression,
 * json_or_string types the value text, and set_layer wraps the result in one object per key. The
 * later tests take the steps apart: index refusal in set_layer, then the typing rules and the
 * facts a Builder records while typing.
 */
#include "layers/overrides.hpp"

#include <gtest/gtest.h>

#include "plyx/env.hpp"
#include "support.hpp"

namespace plyx {
namespace {

// When set_layer fails, this returns a default Value, so the caller's own checks still run after
// the failure is recorded.
Value layer_for(std::string_view expression) {
  auto leaf = PathLeaf::from_str(expression);
  EXPECT_TRUE(leaf.has_value());
  auto layer = set_layer(leaf->path, json_or_string(leaf->value, test::builder()), test::builder());
  EXPECT_TRUE(layer.has_value());
  return layer ? std::move(*layer) : Value();
}

TEST(SetLayer, NestsTheValueUnderEachKey) {
  Value layer = layer_for("server.port=8080");
  ASSERT_TRUE(layer.is_object());
  ASSERT_EQ(layer.unchecked_object().size(), 1u);
  const Value* server = layer.unchecked_object().find("server");
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(server->unchecked_object().size(), 1u);
  EXPECT_TRUE(*server->unchecked_object().find("port") == Value::integer(8080));

  Value spaced = layer_for("a b.c=1");
  EXPECT_NE(spaced.unchecked_object().find("a b"), nullptr);
}

// The path parses with its index; set_layer is what refuses it, and the error carries the whole
// path rather than the offending step.
TEST(SetLayer, RefusesIndices) {
  auto layer = set_layer(*RefPath::from_str("a[0].b"), Value::integer(1), test::builder());
  ASSERT_FALSE(layer.has_value());
  EXPECT_EQ(layer.error().kind, PathError::Case::IndexInKeyPath);
  EXPECT_EQ(layer.error().path, "a[0].b");
}

// Text that is not JSON stays a string, untrimmed: " 42 " gives 42, but " foo " keeps its spaces,
// and 007 is a string because JSON forbids leading zeros.
TEST(JsonOrString, TypesTheText) {
  Map cfg;
  cfg.insert("a", Value::integer(1));
  const std::pair<const char*, Value> cases[] = {
      {"8080", Value::integer(8080)},
      {"true", Value::boolean(true)},
      {"null", Value::null()},
      {"[\"a\",\"b\"]", Value::array({Value::string("a"), Value::string("b")})},
      {"{\"a\":1}", Value::object(cfg)},
      {"1.0", Value::floating(1.0)},
      {"\"1.0\"", Value::string("1.0")},
      {" 42 ", Value::integer(42)},
      {"foo", Value::string("foo")},
      {"[a,b]", Value::string("[a,b]")},
      {"007", Value::string("007")},
      {"4 2", Value::string("4 2")},
      {"", Value::string("")},
      {" foo ", Value::string(" foo ")},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(json_or_string(text) == expected);
    EXPECT_TRUE(json_or_string(text, test::builder()) == expected);
  }
}

TEST(JsonOrString, SaysWhatTheValueMayHold) {
  // 9223372036854775807 is the largest signed 64-bit integer and sets no fact;
  // 18446744073709551615 fits only unsigned.
  const std::pair<const char*, unsigned> cases[] = {
      {"null", Facts::kNull},
      {"[1, null]", Facts::kNull},
      {"18446744073709551615", Facts::kBigUnsigned},
      {"9223372036854775807", 0},
      {"nan", 0},  // not JSON: a string
      {"\"x\"", 0},
  };
  for (const auto& [text, facts] : cases) {
    SCOPED_TRACE(text);
    // A new Builder for each row keeps one row's facts out of the next.
    Builder builder(test::arena());
    json_or_string(text, builder);
    EXPECT_EQ(builder.facts().may_hold, facts);
  }
}

}  // namespace
}  // namespace plyx
