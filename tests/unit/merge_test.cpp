#include "merge.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

#include <initializer_list>
#include <utility>

namespace plyx {
namespace {

using namespace plyx::test;

// Layers are the arena's, as the loaded ones are.
std::expected<Value, MergeError> merge(const std::vector<Value>& layers, MergeOptions options) {
  std::vector<Value> in_arena;
  for (const Value& layer : layers) in_arena.push_back(test::arena().copy(layer));
  return merge_layers(std::move(in_arena), options, test::arena());
}

Value num(std::int64_t i) { return Value::integer(i); }
Value str(const char* s) { return Value::string(s); }

struct MergeCase {
  const char* name;
  std::vector<Value> layers;
  MergeOptions options;
  Value expected;  // ignored when `error` is set
  const char* error = nullptr;
};

TEST(Merge, Table) {
  const MergeOptions deep{}, shallow{false, true}, strict{true, false}, strict_shallow{true, true};
  const MergeCase cases[] = {
      {"keeps first positions, appends new keys",
       {obj({{"a", num(1)}, {"b", num(2)}}), obj({{"b", num(3)}, {"c", num(4)}, {"a", num(5)}})},
       deep,
       obj({{"a", num(5)}, {"b", num(3)}, {"c", num(4)}})},
      {"deep merges nested objects",
       {obj({{"db", obj({{"host", str("x")}, {"port", num(1)}})}}),
        obj({{"db", obj({{"port", num(2)}, {"user", str("u")}})}})},
       deep,
       obj({{"db", obj({{"host", str("x")}, {"port", num(2)}, {"user", str("u")}})}})},
      {"shallow replaces top-level values whole",
       {obj({{"db", obj({{"host", str("x")}, {"port", num(1)}})}}),
        obj({{"db", obj({{"port", num(2)}, {"user", str("u")}})}})},
       shallow,
       obj({{"db", obj({{"port", num(2)}, {"user", str("u")}})}})},
      {"arrays replace",
       {obj({{"tags", Value::array({str("a"), str("b")})}}), obj({{"tags", Value::array({str("c")})}})},
       deep,
       obj({{"tags", Value::array({str("c")})}})},
      {"null overwrites and keeps the key",
       {obj({{"a", obj({{"x", num(1)}})}}), obj({{"a", Value::null()}})},
       deep,
       obj({{"a", Value::null()}})},
      {"object replaces scalar",
       {obj({{"a", num(1)}}), obj({{"a", obj({{"x", num(1)}})}})},
       deep,
       obj({{"a", obj({{"x", num(1)}})}})},
      {"dotted key is one key",
       {obj({{"a.b", num(1)}}), obj({{"a", obj({{"b", num(2)}})}})},
       deep,
       obj({{"a.b", num(1)}, {"a", obj({{"b", num(2)}})}})},
      {"no layers", {}, deep, obj({})},
      {"strict: number against object",
       {obj({{"a", num(1)}}), obj({{"a", obj({{"x", num(1)}})}})},
       strict, {}, "type conflict at `a`: number would be replaced by object"},
      {"strict: nested path",
       {obj({{"s", obj({{"port", str("8080")}})}}), obj({{"s", obj({{"port", num(8080)}})}})},
       strict, {}, "type conflict at `s.port`: string would be replaced by number"},
      {"strict: int and float are both numbers",
       {obj({{"n", num(1)}}), obj({{"n", Value::floating(1.5)}})},
       strict,
       obj({{"n", Value::floating(1.5)}})},
      {"strict: null is its own kind",
       {obj({{"n", Value::null()}}), obj({{"n", num(0)}})},
       strict, {}, "type conflict at `n`: null would be replaced by number"},
      {"strict: datetime against string",
       {obj({{"d", Value::datetime("1979-05-27")}}), obj({{"d", str("1979-05-27")}})},
       strict, {}, "type conflict at `d`: datetime would be replaced by string"},
      {"strict shallow: object over object passes",
       {obj({{"o", obj({{"x", num(1)}})}}), obj({{"o", obj({{"y", num(2)}})}})},
       strict_shallow,
       obj({{"o", obj({{"y", num(2)}})}})},
      {"strict shallow: object against string",
       {obj({{"db", obj({{"host", str("x")}})}}), obj({{"db", str("none")}})},
       strict_shallow, {}, "type conflict at `db`: object would be replaced by string"},
      {"strict: the first conflict stops the merge",
       {obj({{"a", num(1)}}), obj({{"a", str("x")}}), obj({{"a", num(2)}})},
       strict, {}, "type conflict at `a`: number would be replaced by string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto merged = merge(c.layers, c.options);
    if (c.error) {
      ASSERT_FALSE(merged.has_value());
      EXPECT_EQ(merged.error().message(), c.error);
      EXPECT_EQ(merged.error().to_error().kind(), ErrorKind::TypeConflict);
    } else {
      ASSERT_TRUE(merged.has_value()) << merged.error().message();
      EXPECT_TRUE(*merged == c.expected);
    }
  }
}

TEST(Merge, KeyOrderOfReplacedValuesComesFromTheLaterLayer) {
  auto merged = merge({obj({{"o", num(1)}}), obj({{"o", obj({{"z", num(1)}, {"a", num(2)}})}})}, {});
  const Map& o = merged->unchecked_object().find("o")->unchecked_object();
  EXPECT_EQ(o.key_at(0), "z");
  EXPECT_EQ(o.key_at(1), "a");
}

TEST(Merge, RootMessageForAnEmptyPath) {
  EXPECT_EQ((MergeError{{}, "object", "number"}).message(),
            "type conflict at `<root>`: object would be replaced by number");
}

}  // namespace
}  // namespace plyx
