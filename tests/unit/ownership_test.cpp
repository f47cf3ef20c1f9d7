// Who owns what a value holds: an owned value never holds a document's
// memory, a document's containers never hold an owned value's, and a view of
// an owned value lives as long as the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree/builder.hpp"
#include "plyx/value.hpp"

namespace plyx {
namespace {

// What the public types must not let anyone write: a member of a map or an
// element of an array through a reference, or a value's containers.
template <class M>
concept WritableThroughFind = requires(M& map) { *map.find("k") = Value(); };
template <class A>
concept WritableByIndex = requires(A& array) { array[0] = Value(); };
template <class A>
concept WritableByIteration = requires(A& array) { *array.begin() = Value(); };
template <class V>
concept ContainersWritable = requires(V& value) { value.unchecked_object().insert("k", Value()); } ||
                             requires(V& value) { value.unchecked_array().push_back(Value()); };

static_assert(!WritableThroughFind<Map>);
static_assert(!WritableByIndex<Array>);
static_assert(!WritableByIteration<Array>);
static_assert(!ContainersWritable<Value>);

const std::string kLong = "a text well past the length a value keeps inline";

TEST(Ownership, OwnedContainersCopyWhatADocumentMadeAndOutliveIt) {
  // Every way into an owned container, each given values made in an arena
  // that is gone before they are read: what went in must have been copied.
  struct Case {
    const char* name;
    Value (*wrap)(Builder&);
  };
  const Case cases[] = {
      {"Array::push_back",
       [](Builder& b) {
         Array heap;
         heap.push_back(b.string(kLong));
         heap.push_back(b.string("short"));
         Value nested = b.object();
         TreeAccess::object(nested).insert("k", b.string(kLong));
         heap.push_back(std::move(nested));
         return Value::array(std::move(heap));
       }},
      {"Map::insert",
       [](Builder& b) {
         Map heap;
         heap.insert("a", b.string(kLong));
         heap.insert("b", b.string("short"));
         Value nested = b.array();
         b.append(TreeAccess::array(nested), b.string(kLong), Mark{});
         heap.insert("c", std::move(nested));
         return Value::object(std::move(heap));
       }},
      {"Array from a vector",
       [](Builder& b) {
         std::vector<Value> values;
         values.push_back(b.string(kLong));
         values.push_back(b.string("short"));
         values.push_back(b.copy(Value::array({Value::string(kLong)})));
         return Value::array(Array(std::move(values)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Value> kept;
    {
      auto arena = std::make_unique<Arena>();
      Builder builder(*arena);
      kept = c.wrap(builder);
    }
    // Under AddressSanitizer a read of the arena's memory would fail here.
    std::string all;
    std::vector<const Value*> todo{&*kept};
    while (!todo.empty()) {
      const Value* v = todo.back();
      todo.pop_back();
      if (v->is_string()) all += std::string(v->unchecked_string()) + "|";
      if (const Array* a = v->if_array()) {
        for (const Value& e : *a) todo.push_back(&e);
      }
      if (const Map* m = v->if_object()) {
        for (const auto& member : *m) todo.push_back(&member.value);
      }
    }
    EXPECT_EQ(std::count(all.begin(), all.end(), '|'), 3);
    EXPECT_NE(all.find(kLong), std::string::npos);
    EXPECT_NE(all.find("short|"), std::string::npos);
  }
}

TEST(Ownership, WritesIntoADocumentTakeOwnedValuesIn) {
  // An arena never destroys what it holds: an owned value written into one
  // of its containers as it is would leak, which the sanitizer build's leak
  // checker reports when the test program ends.
  Arena arena;
  Builder builder(arena);
  Value root = builder.object();
  Map& map = TreeAccess::object(root);
  builder.append(map, builder.key("k"), builder.string("first"), Mark{});
  builder.replace(*TreeAccess::find(map, "k"), Value::string(kLong));
  map.insert("k", Value::array({Value::string(kLong)}));
  map.insert("other", Value::string(kLong));
  Value list = builder.array();
  TreeAccess::array(list).push_back(Value::string(kLong));
  builder.append(TreeAccess::array(list), Value::object(), Mark{});
  EXPECT_EQ(*map.find("other"), Value::string(kLong));
  EXPECT_EQ(*map.find("k"), Value::array({Value::string(kLong)}));
  EXPECT_EQ(list.unchecked_array()[0], Value::string(kLong));
  // What went in is the arena's now: nothing of it is freed twice either.
  EXPECT_TRUE(TreeAccess::borrowed(*map.find("other")));
  EXPECT_TRUE(TreeAccess::borrowed(list.unchecked_array()[0]));
}

TEST(Ownership, TheTextOfAnOwnedStringLivesAsLongAsTheValueWhereverItMoves) {
  Arena arena;
  Builder builder(arena);
  const Value in_document = builder.string("short");
  for (const Value& made : {Value::string("short"), Value::datetime("1979-05-27"), Value(in_document)}) {
    auto first = std::make_unique<Value>(made);
    std::string_view text = first->unchecked_string();
    std::vector<Value> moved;
    moved.push_back(std::move(*first));
    first.reset();
    for (int i = 0; i < 64; ++i) moved.push_back(Value::integer(i));  // the vector moves its values
    Value last = std::move(moved[0]);
    moved.clear();
    EXPECT_EQ(text, made.unchecked_string());
    EXPECT_EQ(text.data(), last.unchecked_string().data());
  }
}

TEST(Ownership, WhatAMoveLeavesBehindIsEmptyAndTakesWritesAgain) {
  // Moves copy the opaque storage and clear the source; a move assignment
  // frees what the target owned (the leak checker of the sanitizer build
  // sees it otherwise), and a move onto itself keeps the value.
  Value owner = Value::object();
  Value text = Value::string(kLong);
  Value taken = std::move(text);
  EXPECT_TRUE(text.is_null());
  EXPECT_EQ(text, Value());
  owner = std::move(taken);
  EXPECT_EQ(owner, Value::string(kLong));
  Value& same = owner;
  owner = std::move(same);
  EXPECT_EQ(owner, Value::string(kLong));

  Map members;
  members.insert("a", Value::string(kLong));
  Map moved_members = std::move(members);
  EXPECT_TRUE(members.empty());
  EXPECT_EQ(members.find("a"), nullptr);
  members.insert("b", Value::integer(1));
  EXPECT_EQ(members.size(), 1u);
  members = std::move(moved_members);
  EXPECT_EQ(*members.find("a"), Value::string(kLong));
  EXPECT_EQ(members.find("b"), nullptr);

  Array elements{Value::string(kLong)};
  Array moved_elements = std::move(elements);
  EXPECT_TRUE(elements.empty());
  elements.push_back(Value::boolean(true));
  elements = std::move(moved_elements);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0], Value::string(kLong));
}

}  // namespace
}  // namespace plyx
