/*
 * Checks how to_json treats floats that JSON cannot represent. A document with only finite numbers
 * must come back equal to its input, while one infinity or NaN at any tested depth turns the
 * result into an error listing the path of each offender. The obj and arr helpers build the nested
 * inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "plyx/value.hpp"

namespace plyx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

Value obj(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Map map;
  for (const auto& [key, value] : members) map.append_unique(Key(key), value);
  return Value::object(std::move(map));
}

Value arr(std::initializer_list<Value> elements) { return Value::array(Array(elements)); }

TEST(ToJson, PassesAFiniteDocumentThroughUnchanged) {
  Value doc = obj({{"f", Value::floating(-0.0)},
                   {"big", Value::floating(std::numeric_limits<double>::max())},
                   {"u", Value::uinteger(std::numeric_limits<std::uint64_t>::max())},
                   {"n", Value::null()},
                   {"d", Value::datetime("1979-05-27")},
                   {"list", arr({Value::floating(1.5), obj({})})}});
  // Passes doc as an lvalue because it is compared with the result afterwards.
  auto result = to_json(doc);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, doc);
}

TEST(ToJson, ListsEveryNonFiniteFloatInWalkOrder) {
  // Keys are deliberately out of alphabetical order, so the expected message also pins insertion
  // order.
  Value doc = obj({{"a", Value::floating(kInf)},
                   {"ok", Value::floating(1.0)},
                   {"servers", arr({Value::integer(1), obj({{"port", Value::floating(-kInf)}})})},
                   {"b", obj({{"c", Value::floating(kNaN)}, {"d", Value::floating(-kNaN)}})},
                   {"x.y", Value::floating(kInf)}});
  auto result = to_json(std::move(doc));
  ASSERT_FALSE(result);
  // Indexes are zero-based, so the port in the second element reads servers[1].port. The negated
  // NaN still prints as `nan`, and the key "x.y" appears unquoted, just like a nested path.
  EXPECT_EQ(result.error().message(),
            "cannot serialize non-finite number to JSON\n"
            "  --> a: `inf`\n"
            "  --> servers[1].port: `-inf`\n"
            "  --> b.c: `nan`\n"
            "  --> b.d: `nan`\n"
            "  --> x.y: `inf`");
  Error error = result.error().to_error();
  EXPECT_EQ(error.kind(), ErrorKind::NonFiniteFloat);
  EXPECT_EQ(error.message(), result.error().message());
}

TEST(ToJson, NonFiniteFloatInAnArrayAtTheTop) {
  auto result = to_json(arr({Value::floating(1.0), Value::floating(kNaN)}));
  ASSERT_FALSE(result);
  // The root has no name, so the path starts directly with the index.
  EXPECT_EQ(result.error().message(), "cannot serialize non-finite number to JSON\n  --> [1]: `nan`");
}

}  // namespace
}  // namespace plyx
