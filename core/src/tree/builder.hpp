// Writing a document: the one way values, containers, members and marks get
// into its tree.
//
// A Builder holds what writing needs: the arena the tree is built in, the
// log of origins when the document keeps them, the layer being written (and
// where the text being read starts in that layer's text), and the facts of
// what has been written so far (facts.hpp). The readers, the override and
// environment layers, the merge, removal and interpolation all write through
// one; none of them asks whether origins are kept: a Builder that keeps none
// records nothing, at the cost of one predictable branch.
//
// Everything made here is the arena's and must not outlive it (tree/members.hpp).
// A value that owns memory is copied in when it goes into a container, and
// a value written over is never freed: the arena gives it back whole.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tree/arena.hpp"
#include "tree/facts.hpp"
#include "origins/origin.hpp"
#include "tree/members.hpp"

namespace plyx {

class Builder {
 public:
  // Writes into `arena`, keeping no origins.
  explicit Builder(Arena& arena) noexcept : arena_(arena) {}
  // Writes into `arena`, recording where each value came from in `log` when
  // it is given; the arena must then keep marks (Arena::keep_marks).
  Builder(Arena& arena, OriginLog* log) noexcept : arena_(arena), log_(log) {}
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Arena& arena() const noexcept { return arena_; }
  // The log of origins; nullptr when none are kept.
  OriginLog* log() const noexcept { return log_; }

  // ---- layers and marks -------------------------------------------------------
  // What is read from now on is `layer`'s (an index into the log's layers),
  // its text starting `base` bytes into the layer's text.
  void begin_layer(std::uint32_t layer, std::uint32_t base = 0) noexcept {
    layer_ = layer;
    base_ = base;
  }
  // A new layer described by `info`, read from `text`, which the arena must
  // keep: added to the log when origins are kept, else of no known place.
  // `base` as above.
  void begin_layer(LayerInfo info, std::string_view text, std::uint32_t base = 0) {
    begin_layer(log_ != nullptr ? log_->add_layer(std::move(info), text) : Mark::kNone, base);
  }
  // The layer of the environment variable `name`, one for each variable
  // however often it is read.
  void begin_variable(std::string_view name) {
    begin_layer(log_ != nullptr ? log_->environment_layer(name) : Mark::kNone);
  }
  // No layer: what is read from now on is marked as of no known place.
  void end_layer() noexcept { begin_layer(Mark::kNone); }
  std::uint32_t layer() const noexcept { return layer_; }
  // Whether values read now are marked: origins are kept and a layer begun.
  bool tracking() const noexcept { return log_ != nullptr && layer_ != Mark::kNone; }
  // The mark of a value that starts `offset` bytes into the text being read.
  Mark mark(std::uint32_t offset) const noexcept { return Mark{layer_, base_ + offset, 0, 0}; }
  // Where the mark of `member`, a value of `map` (or the element `i` of
  // `array`), is kept; nullptr when marks are not. Asked again after the
  // container grows: the marks move with its members.
  static Mark* mark_of(Map& map, const Value* member) noexcept {
    Mark* marks = TreeAccess::marks(map);
    return marks != nullptr ? marks + TreeAccess::index_of(map, member) : nullptr;
  }
  static Mark* mark_of(Array& array, std::size_t i) noexcept {
    Mark* marks = TreeAccess::marks(array);
    return marks != nullptr ? marks + i : nullptr;
  }
  // `*slot`, the mark of a value that `replaced` (written at `*slot`) gives
  // way to one written at `now`, made `now` with the old one in its history.
  // Nothing when `slot` is null or no origins are kept.
  void replaced(Mark* slot, const Mark& now, const Value& replaced) {
    if (slot != nullptr && log_ != nullptr) [[unlikely]] *slot = log_->replace(now, *slot, replaced);
  }
  // `*slot`, the mark of an object (or an array combined by a rule) into
  // which `other`, written at `at`, is merged, keeps its place and takes
  // `at` into its history. Nothing when `slot` is null or no origins are
  // kept.
  void merged(Mark* slot, const Mark& at, const Value& other) {
    if (slot != nullptr && log_ != nullptr) [[unlikely]] *slot = log_->merge(*slot, at, other);
  }

  // ---- facts ------------------------------------------------------------------
  // What has been written may hold `facts` too.
  void holds(Facts facts) noexcept { facts_ |= facts; }
  Facts facts() const noexcept { return facts_; }

  // ---- values -----------------------------------------------------------------
  Value string(std::string_view text) { return TreeAccess::string(arena_, text); }
  Value datetime(std::string_view canonical) { return TreeAccess::datetime(arena_, canonical); }
  // A string or a key that points at `text` instead of holding a copy of a
  // long one: `text` must live as long as the arena (a text it keeps).
  static Value shared_string(std::string_view text) noexcept { return TreeAccess::shared_string(text); }
  static Key shared_key(std::string_view text) { return TreeAccess::shared_key(text); }
  Key key(std::string_view text) { return TreeAccess::key(arena_, text); }
  Key copy(const Key& key) { return TreeAccess::copy(arena_, key); }
  // Empty containers with room for `capacity` members.
  Value array(std::size_t capacity = 0) { return TreeAccess::array(arena_, capacity); }
  Value object(std::size_t capacity = 0) { return TreeAccess::object(arena_, capacity); }
  Value nulls(std::size_t n) { return TreeAccess::nulls(arena_, n); }
  // Containers of exactly the `n` members at `first` (and `keys`), moved in
  // at once, with their marks when origins are kept (TreeAccess).
  Value relocated_array(Value* first, std::size_t n, const Mark* marks) {
    return TreeAccess::relocated_array(arena_, first, n, marks);
  }
  Value relocated_object(Key* keys, Value* values, std::size_t n, const Mark* marks) {
    return TreeAccess::relocated_object(arena_, keys, values, n, marks);
  }
  // A deep copy, members keeping their marks; with `mark`, every member of
  // the copy marked so instead.
  Value copy(const Value& value, const Mark* mark = nullptr) { return TreeAccess::copy(arena_, value, mark); }
  // `value` as one of the arena's: a value that owns memory is copied in and
  // freed; anything else passes unchanged.
  Value adopt(Value value) {
    TreeAccess::admit(&arena_, value);
    return value;
  }

  // ---- members ----------------------------------------------------------------
  // A new member, its key known not to be in `map`, marked `mark` when
  // origins are kept.
  [[gnu::always_inline]] Value& append(Map& map, Key&& key, Value&& value, const Mark& mark) {
    if (log_ != nullptr) [[unlikely]] return TreeAccess::append_unique(map, std::move(key), std::move(value), mark);
    return TreeAccess::append_unique(map, std::move(key), std::move(value));
  }
  // The same, marked as read `offset` bytes into the text of the layer.
  [[gnu::always_inline]] Value& append_read(Map& map, Key&& key, Value&& value, std::uint32_t offset) {
    if (log_ != nullptr) [[unlikely]] {
      return TreeAccess::append_unique(map, std::move(key), std::move(value), mark(offset));
    }
    return TreeAccess::append_unique(map, std::move(key), std::move(value));
  }
  [[gnu::always_inline]] void append(Array& array, Value&& value, const Mark& mark) {
    TreeAccess::push_back(array, std::move(value), mark);
  }
  // `value` in `slot`, a member of one of the arena's containers.
  void replace(Value& slot, Value&& value) { TreeAccess::replace(&arena_, slot, std::move(value)); }
  // The members of `map` named by `keys` removed (TreeAccess::erase).
  static void erase(Map& map, std::span<const std::string_view> keys) { TreeAccess::erase(map, keys); }

 private:
  Arena& arena_;
  OriginLog* log_ = nullptr;
  std::uint32_t layer_ = Mark::kNone;
  std::uint32_t base_ = 0;
  Facts facts_ = Facts::none();
};

}  // namespace plyx
