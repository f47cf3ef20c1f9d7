#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plyx/ir.hpp"

namespace plyx {
namespace {

// from_entries must give exactly what inserting the entries one by one gives,
// for small maps (searched linearly) and large ones (hash index) alike.
TEST(MapFromEntries, MatchesInsertingOneByOne) {
  const std::vector<std::vector<std::string>> key_lists = {
      {},
      {"a"},
      {"z", "a", "m"},
      {"a", "b", "a"},
      {"a", "a", "a", "b", "a"},
      {"", "x", ""},
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11"},
      {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k2", "k9", "k0", "k10"},
      {"a key longer than fifteen bytes", "b", "a key longer than fifteen bytes"},
  };
  for (const auto& keys : key_lists) {
    std::vector<Map::Entry> entries;
    Map expected;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      entries.push_back({Key(keys[i]), Value::integer(static_cast<std::int64_t>(i))});
      expected.insert(Key(keys[i]), Value::integer(static_cast<std::int64_t>(i)));
    }
    Map built = Map::from_entries(std::move(entries));
    SCOPED_TRACE(keys.size());
    EXPECT_EQ(built, expected);
    for (const auto& key : keys) {
      ASSERT_NE(built.find(key), nullptr) << key;
      EXPECT_EQ(*built.find(key), *expected.find(key));
    }
    EXPECT_EQ(built.find("absent"), nullptr);
    // The map keeps working as a map afterwards.
    built.insert(Key("late"), Value::null());
    built.insert(Key(keys.empty() ? "late" : keys[0]), Value::boolean(true));
    EXPECT_EQ(*built.find("late"), keys.empty() ? Value::boolean(true) : Value::null());
  }
}

}  // namespace
}  // namespace plyx
