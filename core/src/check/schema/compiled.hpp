// A compiled schema: one Node per schema object or boolean, each keyword
// already in the form validation needs, references resolved to nodes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/schema/formats.hpp"
#include "plyx/error.hpp"
#include "plyx/value.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/schema.hpp"
#include "check/schema/regex.hpp"

namespace plyx::schema {

enum class Dialect : std::uint8_t { Draft4, Draft6, Draft7, Draft2019, Draft2020 };

struct Node;

// A schema resource (a document, or a subschema with its own `$id`) as the
// dynamic scope sees it.
struct Resource {
  std::string uri;
  const Node* root = nullptr;
  bool recursive_anchor = false;
  // `$dynamicAnchor` names and their nodes.
  std::vector<std::pair<std::string, const Node*>> dynamic_anchors;
  const Node* find_dynamic(std::string_view name) const {
    for (const auto& [n, node] : dynamic_anchors) {
      if (n == name) return node;
    }
    return nullptr;
  }
};

enum class RefKind : std::uint8_t { Static, Dynamic, Recursive };

struct Ref {
  RefKind kind = RefKind::Static;
  const Node* target = nullptr;
  // Dynamic: the anchor name, when the static target has it as a
  // `$dynamicAnchor` (else the reference is static). Recursive: whether the
  // static target has `$recursiveAnchor: true`.
  std::string anchor;
  bool dynamic = false;
  std::uint16_t keyword = 0;  // into Node::places
};

// A keyword of a node: its name and where it is written.
struct KeywordPlace {
  std::string name;
  Location where;
};

struct Node {
  bool is_boolean = false;
  bool boolean = true;
  Dialect dialect = Dialect::Draft2020;
  const Resource* resource = nullptr;  // set when this node is a resource's root
  Location where;                      // of the schema itself
  std::vector<KeywordPlace> places;

  // Each assertion's keyword is an index into places.
  static constexpr std::uint16_t kNone = 0xFFFF;
  std::uint8_t types = 0;  // bits of Type
  std::uint16_t type_kw = kNone;
  std::vector<Value> enum_values;
  std::uint16_t enum_kw = kNone;
  std::optional<Value> const_value;
  std::uint16_t const_kw = kNone;
  struct Bound {
    Value limit;
    bool upper = false;
    bool exclusive = false;
    std::uint16_t kw = kNone;
  };
  std::vector<Bound> bounds;
  std::optional<Value> multiple_of;
  std::uint16_t multiple_kw = kNone;
  struct Count {
    std::uint64_t n = 0;
    std::uint16_t kw = kNone;
  };
  std::optional<Count> min_length, max_length, min_items, max_items, min_properties, max_properties;
  std::optional<Count> min_contains, max_contains;
  std::uint16_t unique_kw = kNone;
  std::optional<Pattern> pattern;
  std::string pattern_text;
  std::uint16_t pattern_kw = kNone;
  FormatCheck format = FormatCheck::None;
  std::string format_name;
  std::uint16_t format_kw = kNone;
  std::vector<std::string> required;
  std::uint16_t required_kw = kNone;
  struct Dependent {
    std::string key;
    std::vector<std::string> required;
    const Node* schema = nullptr;
    std::uint16_t kw = kNone;
  };
  std::vector<Dependent> dependents;

  std::vector<std::pair<std::string, const Node*>> properties;
  // Open addressing over `properties` when there are many: each slot holds
  // an index into it plus one, 0 when empty; its size is a power of two.
  std::vector<std::uint32_t> property_slots;
  const Node* property(std::string_view key) const;
  void index_properties();
  struct PatternProperty {
    Pattern pattern;
    const Node* schema;
  };
  std::vector<PatternProperty> pattern_properties;
  const Node* additional_properties = nullptr;
  std::uint16_t additional_properties_kw = kNone;
  const Node* property_names = nullptr;
  std::uint16_t property_names_kw = kNone;
  const Node* unevaluated_properties = nullptr;
  std::uint16_t unevaluated_properties_kw = kNone;

  std::vector<const Node*> prefix_items;
  const Node* items = nullptr;  // every element after prefix_items
  std::uint16_t items_kw = kNone;
  const Node* contains = nullptr;
  std::uint16_t contains_kw = kNone;
  const Node* unevaluated_items = nullptr;
  std::uint16_t unevaluated_items_kw = kNone;

  std::vector<const Node*> all_of, any_of, one_of;
  std::uint16_t any_of_kw = kNone, one_of_kw = kNone;
  const Node* not_schema = nullptr;
  std::uint16_t not_kw = kNone;
  const Node* if_schema = nullptr;
  const Node* then_schema = nullptr;
  const Node* else_schema = nullptr;
  std::vector<Ref> refs;

  // Whether validating a value against this node must record which members
  // and elements were evaluated: it has an unevaluated* keyword.
  bool collects() const { return unevaluated_properties != nullptr || unevaluated_items != nullptr; }

  // Which groups of keywords the node has (bits of Has), set once it is
  // filled: most nodes have a few, and validation skips the rest at once.
  enum Has : std::uint16_t {
    kRefs = 1,
    kType = 2,
    kEnum = 4,
    kConst = 8,
    kNumbers = 16,
    kTexts = 32,
    kArrays = 64,
    kObjects = 128,
    kInPlace = 256,  // allOf, anyOf, oneOf, not, if
  };
  std::uint16_t has = 0;
  void note_groups();

  // The groups that look at the value alone, never into it.
  static constexpr std::uint16_t kScalars = kType | kEnum | kConst | kNumbers | kTexts;
  // The node a value is checked against in place of this one when, past
  // plain references, it has only such checks (or is a boolean): a value
  // is then checked without entering the schema. Null otherwise.
  const Node* leaf = nullptr;
  void find_leaf();
};

// Cheap rather than strong: a schema's keys differ in their length or their
// ends, and a run of equal hashes costs no more than the list would.
inline std::size_t key_hash(std::string_view key) {
  if (key.empty()) return 0;
  std::size_t h = key.size() * 0x9E3779B1u;
  h ^= static_cast<unsigned char>(key.front()) * 0x85EBCA6Bu;
  h ^= static_cast<unsigned char>(key[key.size() / 2]) * 0xC2B2AE35u;
  h ^= static_cast<unsigned char>(key.back()) * 0x27D4EB2Fu;
  return h ^ (h >> 15);
}

inline const Node* Node::property(std::string_view key) const {
  if (property_slots.empty()) {
    for (const auto& [name, schema] : properties) {
      if (name == key) return schema;
    }
    return nullptr;
  }
  std::size_t mask = property_slots.size() - 1;
  for (std::size_t i = key_hash(key) & mask;; i = (i + 1) & mask) {
    std::uint32_t slot = property_slots[i];
    if (slot == 0) return nullptr;
    if (properties[slot - 1].first == key) return properties[slot - 1].second;
  }
}

inline void Node::index_properties() {
  if (properties.size() <= 8) return;
  std::size_t size = 16;
  while (size < properties.size() * 2) size *= 2;
  property_slots.assign(size, 0);
  for (std::size_t k = 0; k < properties.size(); ++k) {
    std::size_t i = key_hash(properties[k].first) & (size - 1);
    while (property_slots[i] != 0) i = (i + 1) & (size - 1);
    property_slots[i] = static_cast<std::uint32_t>(k + 1);
  }
}

inline void Node::find_leaf() {
  // Compiling refused loops of references that never look into the value,
  // so the walk ends; the bound only guards against a broken graph.
  const Node* at = this;
  for (int steps = 0; steps < 4096; ++steps) {
    if (at->is_boolean) {
      leaf = at;
      return;
    }
    if (at->has == kRefs && at->refs.size() == 1 && !at->refs[0].dynamic && !at->collects()) {
      at = at->refs[0].target;
      continue;
    }
    if ((at->has & ~kScalars) == 0 && !at->collects()) leaf = at;
    return;
  }
}

inline void Node::note_groups() {
  auto bit = [&](bool present, Has which) {
    if (present) has |= which;
  };
  bit(!refs.empty(), kRefs);
  bit(type_kw != kNone, kType);
  bit(enum_kw != kNone, kEnum);
  bit(const_value.has_value(), kConst);
  bit(!bounds.empty() || multiple_of.has_value(), kNumbers);
  bit(min_length || max_length || pattern || format != FormatCheck::None, kTexts);
  bit(min_items || max_items || unique_kw != kNone || !prefix_items.empty() || items != nullptr || contains != nullptr,
      kArrays);
  bit(min_properties || max_properties || !required.empty() || !dependents.empty() || !properties.empty() ||
          !pattern_properties.empty() || additional_properties != nullptr || property_names != nullptr,
      kObjects);
  bit(!all_of.empty() || !any_of.empty() || !one_of.empty() || not_schema != nullptr || if_schema != nullptr,
      kInPlace);
}

enum Type : std::uint8_t {
  kNull = 1,
  kBoolean = 2,
  kObject = 4,
  kArray = 8,
  kNumber = 16,
  kString = 32,
  kInteger = 64,
};

}  // namespace plyx::schema

namespace plyx {

struct Schema::Compiled {
  // The documents the nodes' values and texts live in.
  std::vector<std::shared_ptr<Document>> documents;
  std::vector<std::unique_ptr<Value>> values;
  std::deque<schema::Node> nodes;
  std::deque<schema::Resource> resources;
  const schema::Node* root = nullptr;
};

}  // namespace plyx
