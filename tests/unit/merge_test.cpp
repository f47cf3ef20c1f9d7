/*
 * Merges small layers and compares the result with an expected value or an exact error message.
 * Two tables of cases feed the local helper `merge`, which copies the layers with the test builder
 * before calling `merge_layers`: the first covers deep, shallow and strict merging, the second the
 * rules that combine arrays. Another test gives union and merging by a field elements built to
 * share one hash under a fixed formula, and the last parses rule texts. The helper `with_rules`
 * turns such texts into options, so the second table depends on that parser too.
 */
#include "merge/merge.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

#include <initializer_list>
#include <utility>

namespace plyx {
namespace {

using namespace plyx::test;

// Layers are the arena's, as the loaded ones are.
std::expected<Value, Error> merge(const std::vector<Value>& layers, const MergeOptions& options) {
  std::vector<Value> in_arena;
  // The cases hold their layers const while `merge_layers` is handed its vector by move, so each
  // layer is copied first, by the same builder the merge then works with.
  for (const Value& layer : layers) in_arena.push_back(test::builder().copy(layer));
  return merge_layers(std::move(in_arena), options, test::builder());
}

Value num(std::int64_t i) { return Value::integer(i); }
Value str(const char* s) { return Value::string(s); }

// One row of a table. `error` picks the branch: null means the merge must succeed and equal
// `expected`, anything else is the whole message it must fail with. It stands last and has a
// default, so rows that succeed leave it out.
struct MergeCase {
  const char* name;
  std::vector<Value> layers;
  MergeOptions options;
  Value expected;  // ignored when `error` is set
  const char* error = nullptr;
};

TEST(Merge, Table) {
  // The fields are strict, shallow and the array rules, in the order `with_rules` fills them.
  // Swapping the two flags still compiles but changes what the rows test.
  const MergeOptions deep{}, shallow{false, true, {}}, strict{true, false, {}}, strict_shallow{true, true, {}};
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
    // All rows share the assertions below, so the name in the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.name);
    auto merged = merge(c.layers, c.options);
    if (c.error) {
      // An ASSERT, not an EXPECT: `error()` may be called only on a failed result, and leaving the
      // test here keeps an unexpected success from reaching it. The remaining rows are then not
      // run.
      ASSERT_FALSE(merged.has_value());
      EXPECT_EQ(merged.error().message(), c.error);
      // Each failing row of this table is a strict-mode conflict, so one kind serves them all.
      EXPECT_EQ(merged.error().kind(), ErrorKind::TypeConflict);
    } else {
      // What follows `<<` is evaluated only when the check fails, so `error()` is not called on a
      // success.
      ASSERT_TRUE(merged.has_value()) << merged.error().message();
      EXPECT_TRUE(*merged == c.expected);
    }
  }
}

// The earlier layer holds a plain number at `o`, so the key order can come only from the object
// that replaces it. `z` before `a` is the order written there; a merge that sorted keys would give
// `a` first.
TEST(Merge, KeyOrderOfReplacedValuesComesFromTheLaterLayer) {
  auto merged = merge({obj({{"o", num(1)}}), obj({{"o", obj({{"z", num(1)}, {"a", num(2)}})}})}, {});
  const Map& o = merged->unchecked_object().find("o")->unchecked_object();
  EXPECT_EQ(o.key_at(0), "z");
  EXPECT_EQ(o.key_at(1), "a");
}

// Builds the error directly with no path segments, since an empty path would otherwise print as an
// empty pair of backticks.
TEST(Merge, RootMessageForAnEmptyPath) {
  EXPECT_EQ((MergeError{{}, "object", "number"}).message(),
            "type conflict at `<root>`: object would be replaced by number");
}

// Each text must be a valid rule, because the parsed result is dereferenced at once. The order of
// the texts is kept, and it matters: with `a=append` before `a=union`, the row below expects [1]
// and [1] to give [1], where append would give [1, 1].
MergeOptions with_rules(std::initializer_list<const char*> rules, bool strict = false, bool shallow = false) {
  MergeOptions options{strict, shallow, {}};
  for (const char* text : rules) options.arrays.push_back(*ArrayRule::parse(text));
  return options;
}

// An element for the `by:name` rows: `name` is the field that pairs elements up, `port` the member
// that shows which layer won.
Value service(const char* name, std::int64_t port) { return obj({{"name", str(name)}, {"port", num(port)}}); }

// The union row keeps 1 and 1.0 apart although strict mode counts both as numbers: [1, {x: 1},
// 1.0] joined with [{x: 1}, 3, 1, 3, 1.0, null] gains just one 3 and the null. In the `by:name`
// row `db` keeps its place at index 1, takes the later port 6543 and gains `tls`, while `cache`
// has no partner and goes to the end.
TEST(Merge, ArraysCombineAsTheirRuleSays) {
  const MergeCase cases[] = {
      {"without a rule the later array replaces",
       {obj({{"a", arr({num(1)})}}), obj({{"a", arr({num(2)})}})}, {}, obj({{"a", arr({num(2)})}})},
      {"append",
       {obj({{"a", arr({num(1), num(2)})}}), obj({{"a", arr({num(2), num(3)})}})}, with_rules({"a=append"}),
       obj({{"a", arr({num(1), num(2), num(2), num(3)})}})},
      {"union compares as data, in order, within the later array too",
       {obj({{"a", arr({num(1), obj({{"x", num(1)}}), Value::floating(1.0)})}}),
        obj({{"a", arr({obj({{"x", num(1)}}), num(3), num(1), num(3), Value::floating(1.0), Value::null()})}})},
       with_rules({"a=union"}),
       obj({{"a", arr({num(1), obj({{"x", num(1)}}), Value::floating(1.0), num(3), Value::null()})}})},
      {"a rule reaches only its own path",
       {obj({{"a", obj({{"b", arr({num(1)})}})}, {"b", arr({num(1)})}}),
        obj({{"a", obj({{"b", arr({num(2)})}})}, {"b", arr({num(2)})}})},
       with_rules({"a.b=append"}), obj({{"a", obj({{"b", arr({num(1), num(2)})}})}, {"b", arr({num(2)})}})},
      {"by a field: matches merge deep, the rest append in order",
       {obj({{"s", arr({service("api", 80), service("db", 5432)})}}),
        obj({{"s", arr({obj({{"name", str("db")}, {"port", num(6543)}, {"tls", Value::boolean(true)}}),
                        service("cache", 6379)})}})},
       with_rules({"s=by:name"}),
       obj({{"s", arr({service("api", 80),
                        obj({{"name", str("db")}, {"port", num(6543)}, {"tls", Value::boolean(true)}}),
                        service("cache", 6379)})}})},
      {"a rule inside merged elements",
       {obj({{"s", arr({obj({{"name", str("api")}, {"tags", arr({str("a")})}})})}}),
        obj({{"s", arr({obj({{"name", str("api")}, {"tags", arr({str("b")})}})})}})},
       with_rules({"s=by:name", "s.tags=append"}),
       obj({{"s", arr({obj({{"name", str("api")}, {"tags", arr({str("a"), str("b")})}})})}})},
      {"a later rule for the same path wins",
       {obj({{"a", arr({num(1)})}}), obj({{"a", arr({num(1)})}})}, with_rules({"a=append", "a=union"}),
       obj({{"a", arr({num(1)})}})},
      {"shallow still combines top-level arrays with a rule",
       {obj({{"a", arr({num(1)})}, {"o", obj({{"x", num(1)}})}}), obj({{"a", arr({num(2)})}, {"o", obj({{"y", num(2)}})}})},
       with_rules({"a=append"}, false, true), obj({{"a", arr({num(1), num(2)})}, {"o", obj({{"y", num(2)}})}})},
      {"strict looks inside merged elements",
       {obj({{"s", arr({service("api", 80)})}}), obj({{"s", arr({obj({{"name", str("api")}, {"port", str("80")}})})}})},
       with_rules({"s=by:name"}, true), {}, "type conflict at `s[0].port`: number would be replaced by string"},
      {"an element that is no table",
       {obj({{"s", arr({service("api", 80)})}}), obj({{"s", arr({service("db", 1), str("cache")})}})},
       with_rules({"s=by:name"}), {}, "cannot merge `s[1]` by `name`: it is a string, not a table"},
      {"an element without the field, in the earlier array",
       {obj({{"s", arr({service("api", 80), obj({{"port", num(1)}})})}}), obj({{"s", arr({service("db", 1)})}})},
       with_rules({"s=by:name"}), {}, "cannot merge `s[1]` by `name`: it has none"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto merged = merge(c.layers, c.options);
    if (c.error) {
      ASSERT_FALSE(merged.has_value());
      // The kind is not compared here because the failing rows differ in it: one is a strict
      // conflict, the others come from merging by a field.
      EXPECT_EQ(merged.error().message(), c.error);
    } else {
      ASSERT_TRUE(merged.has_value()) << merged.error().message();
      EXPECT_TRUE(*merged == c.expected);
    }
  }
  // The later array is empty, so there is nothing to pair up, yet the merge must still fail:
  // elements of the earlier array are checked on their own account.
  EXPECT_EQ(merge({obj({{"s", arr({str("x")})}}), obj({{"s", arr({})}})}, with_rules({"s=by:id"})).error().kind(),
            ErrorKind::MergeByField);
}

// Pairs of integers that all shared one hash when elements were hashed
// without a secret, as `(h ^ x) * K` folded over kind, form and value: the
// second integer of each pair undoes whatever the first did. Union and
// merging by a field then compared every element with every other.
std::vector<Value> colliding_pairs(std::size_t n, std::int64_t first) {
  constexpr std::uint64_t kK = 0x9E3779B97F4A7C15ull;
  // Starts from kK itself because the square of an odd number is 1 modulo 8, which makes the
  // lowest 3 bits right. The steps give 6, 12, 24, 48 and then more than 64 bits, so the sixth
  // leaves the value as it is. An even kK would have no inverse.
  std::uint64_t inverse = kK;  // Newton's steps, each doubling the bits right
  for (int i = 0; i < 6; ++i) inverse *= 2 - kK * inverse;
  // Can be run backwards: multiplying by the inverse undoes the product, and a second xor undoes
  // the first.
  auto mix = [](std::uint64_t h, std::uint64_t x) { return (h ^ x) * kK; };
  // The state shared by all integers before their value is folded in, which is why it can be
  // computed once outside the loop.
  const std::uint64_t number = mix(static_cast<std::uint64_t>(Kind::Number) + 1, static_cast<std::uint64_t>(NumForm::Int));
  const std::uint64_t array = static_cast<std::uint64_t>(Kind::Array) + 1;
  const std::uint64_t target = 0x0123456789ABCDEFull;
  std::vector<Value> pairs;
  for (std::size_t i = 0; i < n; ++i) {
    // Counts up from `first`, so no two pairs of one call are equal. They collide in the hash but
    // stay different values, and a union has to keep them all.
    auto a = static_cast<std::uint64_t>(first) + i;
    std::uint64_t after_a = mix(array, mix(number, a));
    // Solves `mix(after_a, mix(number, b)) == target` from the outside in. The inner hash must be
    // `after_a ^ (target * inverse)`; multiplying that by the inverse and xoring with `number`
    // leaves b.
    std::uint64_t b = ((after_a ^ (target * inverse)) * inverse) ^ number;
    // Runs the formula forwards to prove the algebra for each pair, so that a slip there cannot
    // turn the test into one on ordinary elements.
    EXPECT_EQ(mix(after_a, mix(number, b)), target);
    pairs.push_back(arr({Value::integer(static_cast<std::int64_t>(a)), Value::integer(static_cast<std::int64_t>(b))}));
  }
  return pairs;
}

// Seconds before the hash had a secret; milliseconds after.
TEST(Merge, ElementsChosenToCollideCombineInLinearTime) {
  constexpr std::size_t kHalf = 30000;
  // The later array repeats its second half of the earlier one's elements.
  std::vector<Value> earlier = colliding_pairs(kHalf, 0);
  // Starts at 15000, so the first members run from 15000 to 44999. Those up to 29999 are also in
  // the earlier array; the 15000 from 30000 on are new.
  std::vector<Value> later = colliding_pairs(kHalf, kHalf / 2);
  // Passes copies, because both vectors are used again below as names and for comparison.
  auto united = merge({obj({{"x", Value::array(std::vector<Value>(earlier))}}),
                       obj({{"x", Value::array(std::vector<Value>(later))}})},
                      with_rules({"x=union"}));
  ASSERT_TRUE(united.has_value()) << united.error().message();
  const Array& all = united->unchecked_object().find("x")->unchecked_array();
  // 30000 earlier elements plus 15000 new ones make 45000. The first new one, at index 30000, is
  // the later array's element 15000.
  ASSERT_EQ(all.size(), kHalf + kHalf / 2);
  EXPECT_TRUE(all[kHalf] == later[kHalf / 2]);

  // Puts the colliding pairs in the `name` field, so that pairing by a field meets the same
  // collisions as the union did. The port tells the layers apart: 1 for earlier, 2 for later.
  auto named = [](const std::vector<Value>& names, std::int64_t port) {
    std::vector<Value> elements;
    for (const Value& name : names) elements.push_back(obj({{"name", name}, {"port", num(port)}}));
    return Value::array(std::move(elements));
  };
  auto merged = merge({obj({{"s", named(earlier, 1)}}), obj({{"s", named(later, 2)}})}, with_rules({"s=by:name"}));
  ASSERT_TRUE(merged.has_value()) << merged.error().message();
  const Array& services = merged->unchecked_object().find("s")->unchecked_array();
  ASSERT_EQ(services.size(), kHalf + kHalf / 2);
  // Index 0 exists only in the earlier array and keeps port 1. Index 15000 is in both, so it stays
  // in place and takes port 2. Index 30000 is the first element without a partner.
  EXPECT_TRUE(*services[0].unchecked_object().find("port") == num(1));
  EXPECT_TRUE(*services[kHalf / 2].unchecked_object().find("port") == num(2));
  EXPECT_TRUE(*services[kHalf].unchecked_object().find("name") == later[kHalf / 2]);
}

TEST(ArrayRule, ParsesKeyPathAndRule) {
  auto rule = ArrayRule::parse("services.list=by:name");
  ASSERT_TRUE(rule.has_value());
  EXPECT_EQ(rule->path, (std::vector<std::string>{"services", "list"}));
  EXPECT_EQ(rule->kind, ArrayRule::Kind::ByField);
  EXPECT_EQ(rule->field, "name");
  // The messages quote only the part at fault: the path without its rule for `a..b=append`, the
  // rule without its path for `plugins=prepend`.
  const std::pair<const char*, const char*> errors[] = {
      {"plugins", "expected KEY.PATH=RULE"},
      {"plugins=prepend", "unknown array rule `prepend`: expected replace, append, union or by:FIELD"},
      {"s=by:", "`by:` needs the name of a field"},
      {"a..b=append", "empty segment in path `a..b`"},
      {"s[0].x=append", "`s[0].x` contains an array index; merge paths take keys only"},
  };
  for (const auto& [text, message] : errors) {
    SCOPED_TRACE(text);
    auto bad = ArrayRule::parse(text);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), message);
  }
}

}  // namespace
}  // namespace plyx
