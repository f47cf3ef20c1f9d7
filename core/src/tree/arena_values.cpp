// The values a document's tree is made of, in the arena it is built in.
#include <algorithm>
#include <cstring>
#include <new>

#include "tree/members.hpp"

namespace plyx {

// A text that fits is stored inside the value; a longer one is copied into the arena. The borrowed
// bit marks those bytes as not the value's to free.
Value TreeAccess::text_value(Arena& arena, Kind kind, std::string_view text) {
  Value v;
  if (layout::set_inline_text(v, kind, text, layout::kBorrowedBit)) return v;
  auto* p = static_cast<char*>(arena.allocate(text.size()));
  std::memcpy(p, text.data(), text.size());
  layout::set_text(v, kind, p, text.size(), layout::kBorrowedBit);
  return v;
}

// Only a text too long to be stored inline is pointed at, so only then does the value depend on
// the caller's bytes.
Value TreeAccess::shared_string(std::string_view text) noexcept {
  Value v;
  if (!layout::set_inline_text(v, Kind::String, text, layout::kBorrowedBit)) {
    layout::set_text(v, Kind::String, text.data(), text.size(), layout::kBorrowedBit);
  }
  return v;
}

Key TreeAccess::key(Arena& arena, std::string_view text) {
  Key k;
  if (k.assign_inline(text)) return k;
  auto* p = static_cast<char*>(arena.allocate(text.size()));
  std::memcpy(p, text.data(), text.size());
  k.set_out_of_line(p, text.size(), Key::kBorrowedMark);
  return k;
}

Key TreeAccess::shared_key(std::string_view text) {
  Key k;
  if (!k.assign_inline(text)) k.set_out_of_line(text.data(), text.size(), Key::kBorrowedMark);
  return k;
}

// Header and members both live in the arena, and the returned value merely borrows the header. The
// arena pointer is set before growing because grow_to is handed nothing but the header.
template <class Container>
Value TreeAccess::container(Arena& arena, Kind kind, std::size_t capacity) {
  auto* header = new (arena.allocate(sizeof(Container))) Container();
  rep(*header).arena = &arena;
  if (capacity > 0) grow_to(*header, capacity);
  Value v;
  layout::store(v, header);
  layout::set_scalar_tag(v, kind, layout::kBorrowedBit);
  return v;
}

Value TreeAccess::array(Arena& arena, std::size_t capacity) { return container<Array>(arena, Kind::Array, capacity); }

Value TreeAccess::object(Arena& arena, std::size_t capacity) { return container<Map>(arena, Kind::Object, capacity); }

Value TreeAccess::nulls(Arena& arena, std::size_t n) {
  Value v = array(arena, n);
  Array& a = array(v);
  if (n > 0) std::memset(static_cast<void*>(rep(a).data), 0, n * sizeof(Value));  // all nulls
  rep(a).size = static_cast<std::uint32_t>(n);
  return v;
}

// Moves the elements as raw bytes, running no constructors. Whatever an element refers to now
// belongs to the new array, so the source is cleared to keep its destructors from releasing it a
// second time.
Value TreeAccess::relocated_array(Arena& arena, Value* first, std::size_t n, const Mark* marks) {
  Value v = array(arena, n);
  Array& a = array(v);
  if (n == 0) return v;
  std::memcpy(static_cast<void*>(rep(a).data), first, n * sizeof(Value));
  std::memset(static_cast<void*>(first), 0, n * sizeof(Value));  // nulls left behind
  if (Mark* kept = TreeAccess::marks(a); kept != nullptr && marks != nullptr) {
    std::memcpy(static_cast<void*>(kept), marks, n * sizeof(Mark));
  }
  rep(a).size = static_cast<std::uint32_t>(n);
  return v;
}

// Interleaves the parallel arrays of keys and values into entries, keeping their order. Unlike
// append_unique, it accepts repeated keys, which are folded at the end.
Value TreeAccess::relocated_object(Arena& arena, Key* keys, Value* values, std::size_t n, const Mark* marks) {
  Value v = object(arena, n);
  Map& map = object(v);
  if (n == 0) return v;
  // Marks go in before any folding, while index i still names the same member in marks, keys and
  // values.
  if (Mark* kept = TreeAccess::marks(map); kept != nullptr && marks != nullptr) {
    std::memcpy(static_cast<void*>(kept), marks, n * sizeof(Mark));
  }
  MapEntry* to = rep(map).entries;
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(static_cast<void*>(&to[i].key), &keys[i], sizeof(Key));
    std::memcpy(static_cast<void*>(&to[i].value), &values[i], sizeof(Value));
  }
  // What is left behind must destroy as nothing: an all-zero key is an
  // inline one, an all-zero value a null.
  std::memset(static_cast<void*>(keys), 0, n * sizeof(Key));
  std::memset(static_cast<void*>(values), 0, n * sizeof(Value));
  // The size has to be set first: has_repeats and fold_repeats see only the map.
  rep(map).size = static_cast<std::uint32_t>(n);
  if (has_repeats(map)) fold_repeats(map);
  return v;
}

namespace {

// A given mark wins over the source's own marks and is written to all n places. Nothing happens
// when the destination keeps no marks.
void copy_marks(const Mark* from, Mark* to, std::size_t n, const Mark* mark) {
  if (to == nullptr || n == 0) return;
  if (mark != nullptr) {
    std::fill(to, to + n, *mark);
  } else if (from != nullptr) {
    std::memcpy(static_cast<void*>(to), from, n * sizeof(Mark));
  }
}

}  // namespace

// An inline or borrowed key is copied bit by bit, so a borrowed copy shares the original's text,
// which must outlive both.
Key TreeAccess::copy(Arena& arena, const Key& key) {
  if (key.owns_memory()) return TreeAccess::key(arena, key.view());
  Key k;
  std::memcpy(k.raw_, key.raw_, sizeof k.raw_);
  return k;
}

// Copies containers recursively, one call per level of nesting, and passes the mark down so that
// it reaches members at every depth. Text that the source owns is copied into the arena, while
// borrowed text stays shared.
Value TreeAccess::copy(Arena& arena, const Value& value, const Mark* mark) {
  Value v;
  switch (kind_of(value)) {
    case Kind::String:
    case Kind::Datetime:
      if (owns_memory(value)) return text_value(arena, kind_of(value), text_of(value));
      break;  // inline or borrowed: the bytes are the copy
    case Kind::Array: {
      const Array& in = array_of(value);
      v = array(arena, size_of(in));
      ArrayRep& out = rep(array(v));
      // The array was made with room for all elements, so its storage does not move while they are
      // constructed in place.
      for (const Value& e : plyx::elements(in)) new (out.data + out.size++) Value(copy(arena, e, mark));
      copy_marks(TreeAccess::marks(in), TreeAccess::marks(array(v)), size_of(in), mark);
      return v;
    }
    case Kind::Object: {
      const Map& in = object_of(value);
      v = object(arena, size_of(in));
      Map& out = object(v);
      MapRep& to = rep(out);
      for (const MapEntry& e : entries(in)) {
        MapEntry* member = to.entries + to.size++;
        new (&member->key) Key(copy(arena, e.key));
        new (&member->value) Value(copy(arena, e.value, mark));
      }
      // Entries were placed directly, bypassing the index, so a map with more than kLinearMax
      // members needs it built once here.
      if (to.size > MapRep::kLinearMax) rebuild_index(out);
      copy_marks(TreeAccess::marks(in), TreeAccess::marks(out), size_of(in), mark);
      return v;
    }
    default: break;
  }
  // Reached by scalars and by inline or borrowed texts, whose bytes are the whole value.
  std::memcpy(layout::raw(v), layout::raw(value), sizeof(Value));
  return v;
}

// With an arena, the value is copied into it; without one, the ordinary copy constructor makes the
// copy.
Value TreeAccess::admit_slow(Arena* home, const Value& value) {
  if (home != nullptr) return copy(*home, value);
  return Value(value);
}

}  // namespace plyx
