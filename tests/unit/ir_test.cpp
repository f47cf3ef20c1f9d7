#include "plyx/value.hpp"

#include "tree/builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plyx {
namespace {

std::vector<std::string> keys_of(const Map& m) {
  std::vector<std::string> keys;
  for (const auto& e : m) keys.emplace_back(e.key);
  return keys;
}

TEST(Value, NumbersKeepTheirForm) {
  EXPECT_EQ(Value::uinteger(9223372036854775807ull).num_form(), NumForm::Int);
  EXPECT_EQ(Value::uinteger(9223372036854775808ull).num_form(), NumForm::UInt);
  EXPECT_EQ(Value::uinteger(18446744073709551615ull).unchecked_uint(), 18446744073709551615ull);
  EXPECT_EQ(Value::integer(std::numeric_limits<std::int64_t>::min()).unchecked_int(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(Value::integer(1) == Value::floating(1.0));
  EXPECT_FALSE(Value::floating(0.0) == Value::floating(-0.0));
  EXPECT_TRUE(Value::floating(std::nan("")) == Value::floating(-std::nan("")));
  for (double f : {std::nan(""), std::numeric_limits<double>::infinity(), -0.0}) {
    EXPECT_STREQ(kind_name(Value::floating(f)), "number");
  }
}

TEST(Value, StringsInlineAndOnTheHeap) {
  for (std::size_t n : {0u, 1u, 13u, 14u, 15u, 16u, 100u, 100000u}) {
    SCOPED_TRACE(n);
    std::string text(n, 'x');
    if (n > 0) text[n - 1] = 'y';
    Value v = Value::string(text);
    EXPECT_EQ(v.unchecked_string(), text);
    Value copy = v;
    Value moved = std::move(v);
    EXPECT_EQ(copy.unchecked_string(), text);
    EXPECT_EQ(moved.unchecked_string(), text);
    EXPECT_TRUE(v.is_null());  // NOLINT: moved-from is null by contract
  }
  EXPECT_STREQ(kind_name(Value::datetime("1979-05-27")), "datetime");
  EXPECT_STREQ(kind_name(Value::string("1979-05-27")), "string");
  EXPECT_FALSE(Value::datetime("07:32") == Value::string("07:32"));
}

TEST(Key, InlineAndOwned) {
  for (std::size_t n : {0u, 15u, 16u, 300u}) {
    std::string text(n, 'k');
    Key k(text);
    Key copy = k;
    Key moved = std::move(k);
    EXPECT_EQ(copy.view(), text);
    EXPECT_EQ(moved.view(), text);
    copy = moved;
    EXPECT_EQ(copy.view(), text);
  }
}

TEST(Map, KeepsInsertionOrderAndReplacesInPlace) {
  Map m;
  m.insert("z", Value::integer(1));
  m.insert("a", Value::integer(2));
  m.insert("m", Value::integer(3));
  m.insert("z", Value::integer(4));
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(m.find("z")->unchecked_int(), 4);
  m.insert("", Value::integer(5));
  EXPECT_EQ(m.find("")->unchecked_int(), 5);
  EXPECT_EQ(m.size(), 4u);
  EXPECT_EQ(m.find("missing"), nullptr);
}

TEST(Map, LargeMapsUseTheIndexCorrectly) {
  Map m;
  const int n = 5000;
  for (int i = 0; i < n; ++i) m.insert(std::to_string(i) + "-key-long-enough", Value::integer(i));
  for (int i = 0; i < n; i += 2) m.insert(std::to_string(i) + "-key-long-enough", Value::integer(-i));
  ASSERT_EQ(m.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Value* v = m.find(std::to_string(i) + "-key-long-enough");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->unchecked_int(), i % 2 == 0 ? -i : i);
    EXPECT_EQ(m.key_at(static_cast<std::size_t>(i)), std::to_string(i) + "-key-long-enough");
  }
  Map copy = m;
  EXPECT_TRUE(copy == m);
  EXPECT_NE(copy.find("4999-key-long-enough"), nullptr);
}

TEST(Value, DeepCopyIsIndependent) {
  Map inner;
  inner.insert("x", Value::array({Value::integer(1), Value::string("a long string, not inline")}));
  Map outer;
  outer.insert("inner", Value::object(std::move(inner)));
  Value original = Value::object(std::move(outer));
  Value copy = original;
  TreeAccess::array(*TreeAccess::find(TreeAccess::object(*TreeAccess::find(TreeAccess::object(copy), "inner")), "x")).push_back(Value::null());
  TreeAccess::object(copy).insert("new", Value::boolean(true));
  EXPECT_EQ(original.unchecked_object().size(), 1u);
  EXPECT_EQ(original.unchecked_object().find("inner")->unchecked_object().find("x")->unchecked_array().size(), 2u);
  EXPECT_FALSE(copy == original);
}

// The map's hash before it was keyed. Keys that all landed in one slot of a
// 1024-slot index under it, the index of a map of 300 to 512 keys: they
// make the longest probe runs an unkeyed index would have, wrapping past its
// end.
std::vector<std::string> keys_crowding_one_old_slot(std::size_t count) {
  auto old_hash = [](std::string_view key) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) {
      h ^= c;
      h *= 1099511628211ull;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  };
  std::vector<std::string> keys;
  for (std::uint64_t n = 0; keys.size() < count; ++n) {
    std::string key = std::to_string(n) + "c";
    if ((old_hash(key) & 1023) == 1020) keys.push_back(std::move(key));
  }
  return keys;
}

// A map built by relocation, as the readers build every object, must be
// exactly what inserting the members one by one gives, for small maps
// (searched linearly) and large ones (hash index) alike.
TEST(MapByRelocation, MatchesInsertingOneByOne) {
  std::vector<std::vector<std::string>> key_lists = {
      {},
      {"a"},
      {"z", "a", "m"},
      {"a", "b", "a"},
      {"a", "a", "a", "b", "a"},
      {"", "x", ""},
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11"},
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k2", "k9", "k0", "k10"},
      // Either side of where a map starts to keep an index (16 members).
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11", "k12", "k13", "k14", "k15", "k16"},
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11", "k12", "k13", "k14", "k15", "k3",
       "k16", "k0", "k17"},
      {"a key longer than fifteen bytes", "b", "a key longer than fifteen bytes"},
  };
  // Every length from empty to past two 16-byte blocks, as runs of one
  // letter (which read the same words at several lengths) and with one byte
  // changed at either end or in the middle; then the whole list again.
  std::vector<std::string> lengths;
  for (std::size_t n = 0; n <= 40; ++n) {
    lengths.push_back(std::string(n, 'a'));
    if (n == 0) continue;
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::string changed(n, 'a');
      changed[at] = 'b';
      lengths.push_back(changed);
    }
  }
  std::vector<std::string> lengths_twice = lengths;
  lengths_twice.insert(lengths_twice.end(), lengths.begin(), lengths.end());
  key_lists.push_back(lengths_twice);
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("key-" + std::to_string(i % 7 == 6 ? i / 2 : i));
  key_lists.push_back(many);
  std::vector<std::string> crowded = keys_crowding_one_old_slot(400);
  crowded.push_back(crowded[7]);
  crowded.push_back(crowded[399]);
  key_lists.push_back(crowded);
  for (const auto& keys : key_lists) {
    Map expected;
    // The readers' way: keys and values side by side, taken by relocation.
    std::vector<Key> side_keys;
    std::vector<Value> side_values;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      expected.insert(keys[i], Value::integer(static_cast<std::int64_t>(i)));
      side_keys.push_back(Builder::shared_key(keys[i]));
      side_values.push_back(Value::integer(static_cast<std::int64_t>(i)));
    }
    Arena arena;
    Builder builder(arena);
    Value relocated = builder.relocated_object(side_keys.data(), side_values.data(), side_keys.size(), nullptr);
    Map& built = TreeAccess::object(relocated);
    SCOPED_TRACE(keys.size());
    EXPECT_EQ(built, expected);
    for (const auto& key : keys) {
      ASSERT_NE(built.find(key), nullptr) << key;
      EXPECT_EQ(*built.find(key), *expected.find(key));
    }
    EXPECT_EQ(built.find("absent"), nullptr);
    // The map keeps working as a map afterwards.
    built.insert("late", Value::null());
    built.insert(keys.empty() ? "late" : keys[0], Value::boolean(true));
    EXPECT_EQ(*built.find("late"), keys.empty() ? Value::boolean(true) : Value::null());
  }
}

// A tree with every kind of thing that takes memory: long strings and keys,
// arrays, objects big enough for an index, and texts that point outside it.
Value sample_tree(Arena& arena, std::string_view text_outside) {
  Builder builder(arena);
  Value big = builder.object();
  for (int n = 0; n < 40; ++n) {
    TreeAccess::object(big).insert("member number " + std::to_string(n) + " of the big map",
                                  builder.string("a string of more than fourteen bytes, " + std::to_string(n)));
  }
  Value list = builder.array();
  TreeAccess::array(list).push_back(Builder::shared_string(text_outside));
  TreeAccess::array(list).push_back(std::move(big));
  TreeAccess::array(list).push_back(builder.datetime("1979-05-27T07:32:00Z"));
  Value root = builder.object();
  TreeAccess::append_unique(TreeAccess::object(root), Builder::shared_key(text_outside), std::move(list));
  return root;
}

TEST(Arena, ACopyOfItsTreeOwnsEverythingAndOutlivesIt) {
  const std::string text = "a text the values point into, longer than an inline one";
  std::optional<Value> copy;
  std::optional<Value> expected;
  {
    auto arena = std::make_unique<Arena>();
    const Value built = sample_tree(*arena, text);
    EXPECT_GT(arena->reserved(), 0u);
    copy = built;
    // A copy into the arena is the arena's, and apart from the original.
    Value inside = Builder(*arena).copy(built);
    TreeAccess::object(inside).insert("added", Value::integer(1));
    EXPECT_FALSE(inside == built);
    expected = built;
    arena.reset();
  }
  // The arena is gone with everything in it: the copy must not have shared
  // any of it.
  EXPECT_EQ(*copy, *expected);
  EXPECT_EQ(copy->unchecked_object().key_at(0), text);
}

TEST(Arena, OwnedValuesPutIntoItsContainersBecomeItsOwn) {
  // An arena never destroys what it holds, so an owned value that went in
  // as it is would leak (the leak checker of the sanitizer build sees it).
  Arena arena;
  Builder builder(arena);
  Value list = builder.array();
  Value map = builder.object();
  Value owned = Value::array({Value::string("an owned string, long enough"), Value::object()});
  TreeAccess::array(list).push_back(owned);
  TreeAccess::object(map).insert("an owned key, long enough to leave the inline form", owned);
  TreeAccess::object(map).insert("an owned key, long enough to leave the inline form", owned);
  Value adopted = builder.adopt(Value::string("another owned string, long enough"));
  EXPECT_EQ(list.unchecked_array()[0], owned);
  EXPECT_EQ(map.unchecked_object().value_at(0), owned);
  EXPECT_EQ(adopted.unchecked_string(), "another owned string, long enough");
  // Copying an arena's value gives an owned one, that a Value may own.
  Value out = list;
  EXPECT_EQ(out, list);
}

TEST(Arena, AContainerThatOutgrowsLargeBlocksGivesThemBack) {
  // Grown one member at a time, with and without marks beside the members,
  // a map and an array pass through several blocks too large to recycle:
  // what the arena holds at the end is about the last blocks, not the sum
  // of every size they passed through, and every member survives each move.
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "with marks" : "without marks");
    Arena arena;
    if (marked) arena.keep_marks();
    Builder builder(arena);
    Value map = builder.object();
    Value list = builder.array();
    constexpr int kMembers = 200'000;
    auto key = [](int i) {
      std::string k = "k";
      k += std::to_string(i);
      return k;
    };
    for (int i = 0; i < kMembers; ++i) {
      TreeAccess::object(map).insert(key(i), Value::integer(i));
      TreeAccess::array(list).push_back(Value::integer(i));
    }
    const Map& m = map.unchecked_object();
    ASSERT_EQ(m.size(), std::size_t{kMembers});
    for (int i : {0, 1, 8191, 8192, 131071, kMembers - 1}) {
      EXPECT_EQ(m.key_at(static_cast<std::size_t>(i)), key(i));
      EXPECT_EQ(*m.find(key(i)), Value::integer(i));
      EXPECT_EQ(list.unchecked_array()[static_cast<std::size_t>(i)], Value::integer(i));
    }
    // The last blocks: 262,144 entries and index slots and elements, with a
    // mark beside each member when kept.
    const std::size_t mark = marked ? sizeof(Mark) : 0;
    const std::size_t last = 262'144 * (sizeof(MapEntry) + mark) + 524'288 * 4 + 262'144 * (sizeof(Value) + mark);
    EXPECT_LT(arena.reserved(), last + last / 2);
  }
}

}  // namespace
}  // namespace plyx
