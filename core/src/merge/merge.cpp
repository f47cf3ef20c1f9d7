#include "merge/merge.hpp"

#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "layers/path.hpp"
#include "tree/builder.hpp"

namespace plyx {

namespace {

// `keys` written as a path, each index of `indexes` after the keys it follows.
std::string render_place(const std::vector<std::string>& keys,
                         const std::vector<std::pair<std::size_t, std::size_t>>& indexes) {
  std::string out;
  auto index = indexes.begin();
  for (std::size_t depth = 0;; ++depth) {
    for (; index != indexes.end() && index->first == depth; ++index) append_index(out, index->second);
    if (depth == keys.size()) break;
    append_key(out, keys[depth]);
  }
  return out;
}

}  // namespace

std::string MergeError::message() const {
  std::string joined = render_place(path, indexes);
  if (path.empty() && indexes.empty()) joined = "<root>";
  return "type conflict at `" + joined + "`: " + expected + " would be replaced by " + found;
}

Error MergeError::to_error() const { return Error(ErrorKind::TypeConflict, message()); }

std::expected<ArrayRule, Error> ArrayRule::parse(std::string_view text) {
  std::size_t eq = find_outside_quotes(text, '=');
  if (eq == std::string_view::npos) return std::unexpected(Error(ErrorKind::PathSyntax, "expected KEY.PATH=RULE"));
  auto path = RefPath::from_str(text.substr(0, eq), PathForm::Quoted);
  if (!path) return std::unexpected(path.error().to_error());
  auto keys = std::move(*path).try_into_keys();
  if (!keys) return std::unexpected(keys.error().to_error());
  ArrayRule rule;
  rule.path = std::move(*keys);
  std::string_view name = text.substr(eq + 1);
  if (name == "replace") {
    rule.kind = Kind::Replace;
  } else if (name == "append") {
    rule.kind = Kind::Append;
  } else if (name == "union") {
    rule.kind = Kind::Union;
  } else if (name.starts_with("by:")) {
    rule.kind = Kind::ByField;
    rule.field = name.substr(3);
    if (rule.field.empty()) return std::unexpected(Error(ErrorKind::PathSyntax, "`by:` needs the name of a field"));
  } else {
    return std::unexpected(Error(ErrorKind::PathSyntax, "unknown array rule `" + std::string(name) +
                                                            "`: expected replace, append, union or by:FIELD"));
  }
  return rule;
}

namespace {

// A hash of a value as data, agreeing with operator==: equal values hash
// alike. Seeded: the elements come from input, and a fixed hash would let it
// choose elements that all collide, making every union or merge by a field
// quadratic.
std::uint64_t hash_value(const Value& v) noexcept {
  std::uint64_t h = static_cast<std::uint64_t>(kind_of(v)) + 1;
  switch (kind_of(v)) {
    case Kind::Null: return h;
    case Kind::Bool: return seeded_mix(h, bool_of(v) ? 1 : 0);
    case Kind::Number:
      h = seeded_mix(h, static_cast<std::uint64_t>(form_of(v)));
      if (form_of(v) == NumForm::Float) {
        double f = float_of(v);
        return seeded_mix(h, std::isnan(f) ? 0x7FF8 : std::bit_cast<std::uint64_t>(f));
      }
      return seeded_mix(h, uint_of(v));
    case Kind::String:
    case Kind::Datetime: return seeded_mix(h, seeded_hash(text_of(v)));
    case Kind::Array:
      for (const Value& e : elements(array_of(v))) h = seeded_mix(h, hash_value(e));
      return h;
    case Kind::Object:
      for (const MapEntry& e : entries(object_of(v))) {
        h = seeded_mix(seeded_mix(h, seeded_hash(e.key.view())), hash_value(e.value));
      }
      return h;
  }
  return h;
}

// Positions of elements by their hash as data, in open addressing sized for
// every element that can go in: probes stay short, as the hash is seeded.
class ElementIndex {
 public:
  explicit ElementIndex(std::size_t most) {
    std::size_t capacity = 16;
    while (capacity < 2 * most) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }
  // The position of an element hashing to `h` for which `same` holds.
  template <class Same>
  std::optional<std::size_t> find(std::uint64_t h, Same same) const {
    for (std::size_t i = h & mask_; slots_[i].position != 0; i = (i + 1) & mask_) {
      if (slots_[i].hash == h && same(slots_[i].position - 1)) return slots_[i].position - 1;
    }
    return std::nullopt;
  }
  void add(std::uint64_t h, std::size_t position) {
    std::size_t i = h & mask_;
    while (slots_[i].position != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{h, position + 1};
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t position = 0;  // + 1; 0: empty
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

class Merger {
 public:
  Merger(const MergeOptions& options, Builder& builder) : options_(options), builder_(builder) {}

  // The members of `from` into `into`; `from` is consumed, its members
  // moving out one by one.
  std::expected<void, Error> members(Map& into, Map& from) {
    const Mark* from_marks = TreeAccess::marks(from);
    auto incoming = entries(from);
    for (std::size_t i = 0; i < incoming.size(); ++i) {
      MapEntry& entry = incoming[i];
      Mark mark = from_marks != nullptr ? from_marks[i] : Mark{};
      Value* existing = TreeAccess::find_key(into, entry.key);
      if (existing == nullptr) {
        builder_.append(into, std::move(entry.key), std::move(entry.value), mark);
        continue;
      }
      Mark* slot = Builder::mark_of(into, existing);
      path_.push_back(entry.key.str());
      auto merged = one(*existing, slot, std::move(entry.value), mark, path_.size() == 1);
      if (!merged) return merged;
      path_.pop_back();
    }
    return {};
  }

 private:
  // `src` (written at `mark`) over `dst` (whose mark is at `slot`): objects
  // merge, and the object keeps where it was first written; arrays with a
  // rule combine, and keep theirs; anything else replaces, and the new mark
  // leads. The other mark goes first in the history.
  std::expected<void, Error> one(Value& dst, Mark* slot, Value src, const Mark& mark, bool top) {
    if (is_kind(dst, Kind::Array) && is_kind(src, Kind::Array) && (!options_.shallow || top)) {
      if (const ArrayRule* rule = rule_here(); rule != nullptr && rule->kind != ArrayRule::Kind::Replace) {
        builder_.merged(slot, mark, src);
        return combine(TreeAccess::array(dst), TreeAccess::array(src), *rule);
      }
    }
    if (!options_.shallow && is_kind(dst, Kind::Object) && is_kind(src, Kind::Object)) {
      builder_.merged(slot, mark, src);
      return members(TreeAccess::object(dst), TreeAccess::object(src));
    }
    if (options_.strict && kind_of(dst) != kind_of(src)) {
      return std::unexpected(MergeError{path_, kind_name(dst), kind_name(src), indexes_}.to_error());
    }
    builder_.replaced(slot, mark, dst);
    builder_.replace(dst, std::move(src));
    return {};
  }

  const ArrayRule* rule_here() const noexcept {
    const ArrayRule* found = nullptr;
    for (const ArrayRule& rule : options_.arrays) {
      if (rule.path == path_) found = &rule;
    }
    return found;
  }

  // The elements of `from` into `into`, as `rule` says; `from` is consumed.
  std::expected<void, Error> combine(Array& into, Array& from, const ArrayRule& rule) {
    const Mark* from_marks = TreeAccess::marks(from);
    auto add = [&](std::size_t i) {
      Mark mark = from_marks != nullptr ? from_marks[i] : Mark{};
      builder_.append(into, std::move(TreeAccess::at(from, i)), mark);
    };
    if (rule.kind == ArrayRule::Kind::Append) {
      into.reserve(size_of(into) + size_of(from));
      for (std::size_t i = 0; i < size_of(from); ++i) add(i);
      return {};
    }
    if (rule.kind == ArrayRule::Kind::Union) {
      // Elements move to the end of `into` as they go in, so the index keeps
      // positions, not addresses.
      ElementIndex seen(size_of(into) + size_of(from));
      for (std::size_t i = 0; i < size_of(into); ++i) seen.add(hash_value(elements(into)[i]), i);
      for (std::size_t i = 0; i < size_of(from); ++i) {
        std::uint64_t h = hash_value(elements(from)[i]);
        if (seen.find(h, [&](std::size_t at) { return elements(into)[at] == elements(from)[i]; })) continue;
        seen.add(h, size_of(into));
        add(i);
      }
      return {};
    }
    // By a field: the earlier elements indexed by its value, each later one
    // merged into its match or appended.
    ElementIndex by_value(size_of(into) + size_of(from));
    auto field_of = [&](const Array& in, std::size_t i) -> std::expected<const Value*, Error> {
      const Value& element = elements(in)[i];
      auto place = [&] {
        std::string where = render_place(path_, indexes_);
        append_index(where, i);
        return where;
      };
      if (!is_kind(element, Kind::Object)) {
        return std::unexpected(Error(ErrorKind::MergeByField, "cannot merge `" + place() + "` by `" + rule.field +
                                                                  "`: it is " + article(element) + ", not a table"));
      }
      const Value* value = object_of(element).find(rule.field);
      if (value == nullptr) {
        return std::unexpected(
            Error(ErrorKind::MergeByField, "cannot merge `" + place() + "` by `" + rule.field + "`: it has none"));
      }
      return value;
    };
    for (std::size_t i = 0; i < size_of(into); ++i) {
      auto value = field_of(into, i);
      if (!value) return std::unexpected(std::move(value.error()));
      by_value.add(hash_value(**value), i);
    }
    for (std::size_t i = 0; i < size_of(from); ++i) {
      auto value = field_of(from, i);
      if (!value) return std::unexpected(std::move(value.error()));
      std::uint64_t h = hash_value(**value);
      std::optional<std::size_t> match =
          by_value.find(h, [&](std::size_t at) { return *object_of(elements(into)[at]).find(rule.field) == **value; });
      if (!match) {
        by_value.add(h, size_of(into));
        add(i);
        continue;
      }
      Mark mark = from_marks != nullptr ? from_marks[i] : Mark{};
      builder_.merged(Builder::mark_of(into, *match), mark, elements(from)[i]);
      indexes_.emplace_back(path_.size(), *match);
      auto merged =
          members(TreeAccess::object(TreeAccess::at(into, *match)), TreeAccess::object(TreeAccess::at(from, i)));
      if (!merged) return merged;
      indexes_.pop_back();
    }
    return {};
  }

  static std::string article(const Value& v) {
    std::string name = kind_name(v);
    return (is_kind(v, Kind::Array) || is_kind(v, Kind::Object) ? "an " : "a ") + name;
  }

  const MergeOptions& options_;
  Builder& builder_;
  std::vector<std::string> path_;  // keys down to the member being merged
  // The elements merged by a field on the way there, for messages: rules
  // name keys only, so that they hold for every element.
  std::vector<std::pair<std::size_t, std::size_t>> indexes_;
};

}  // namespace

std::expected<Value, Error> merge_layers(std::vector<Value> layers, const MergeOptions& options, Builder& builder) {
  Value document = builder.object();
  Merger merger(options, builder);
  for (Value& layer : layers) {
    auto merged = merger.members(TreeAccess::object(document), TreeAccess::object(layer));
    if (!merged) return std::unexpected(std::move(merged.error()));
  }
  return document;
}

}  // namespace plyx
