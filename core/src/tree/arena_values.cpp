// The values a document's tree is made of, in the arena it is built in.
#include <algorithm>
#include <cstring>
#include <new>

#include "tree/members.hpp"

namespace plyx {

Value TreeAccess::text_value(Arena& arena, Kind kind, std::string_view text) {
  Value v;
  if (v.set_inline_text(kind, text, Value::kBorrowedBit)) return v;
  auto* p = static_cast<char*>(arena.allocate(text.size()));
  std::memcpy(p, text.data(), text.size());
  v.set_text(kind, p, text.size(), Value::kBorrowedBit);
  return v;
}

Value TreeAccess::shared_string(std::string_view text) noexcept {
  Value v;
  if (!v.set_inline_text(Kind::String, text, Value::kBorrowedBit)) v.set_text(Kind::String, text.data(), text.size(), Value::kBorrowedBit);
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

template <class Container>
Value TreeAccess::container(Arena& arena, Kind kind, std::size_t capacity) {
  auto* header = new (arena.allocate(sizeof(Container))) Container();
  header->arena_ = &arena;
  if (capacity > 0) header->grow_to(capacity);
  Value v;
  v.store(header);
  v.set_tag(kind, Value::kBorrowedBit);
  return v;
}

Value TreeAccess::array(Arena& arena, std::size_t capacity) { return container<Array>(arena, Kind::Array, capacity); }

Value TreeAccess::object(Arena& arena, std::size_t capacity) { return container<Map>(arena, Kind::Object, capacity); }

Value TreeAccess::nulls(Arena& arena, std::size_t n) {
  Value v = array(arena, n);
  Array& a = array(v);
  if (n > 0) std::memset(static_cast<void*>(a.data_), 0, n * sizeof(Value));  // all nulls
  a.size_ = static_cast<std::uint32_t>(n);
  return v;
}

Value TreeAccess::relocated_array(Arena& arena, Value* first, std::size_t n, const Mark* marks) {
  Value v = array(arena, n);
  Array& a = array(v);
  if (n == 0) return v;
  std::memcpy(static_cast<void*>(a.data_), first, n * sizeof(Value));
  std::memset(static_cast<void*>(first), 0, n * sizeof(Value));  // nulls left behind
  if (Mark* kept = TreeAccess::marks(a); kept != nullptr && marks != nullptr) {
    std::memcpy(static_cast<void*>(kept), marks, n * sizeof(Mark));
  }
  a.size_ = static_cast<std::uint32_t>(n);
  return v;
}

Value TreeAccess::relocated_object(Arena& arena, Key* keys, Value* values, std::size_t n, const Mark* marks) {
  Value v = object(arena, n);
  Map& map = object(v);
  if (n == 0) return v;
  if (Mark* kept = TreeAccess::marks(map); kept != nullptr && marks != nullptr) {
    std::memcpy(static_cast<void*>(kept), marks, n * sizeof(Mark));
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(static_cast<void*>(&map.entries_[i].key), &keys[i], sizeof(Key));
    std::memcpy(static_cast<void*>(&map.entries_[i].value), &values[i], sizeof(Value));
  }
  // What is left behind must destroy as nothing: an all-zero key is an
  // inline one, an all-zero value a null.
  std::memset(static_cast<void*>(keys), 0, n * sizeof(Key));
  std::memset(static_cast<void*>(values), 0, n * sizeof(Value));
  map.size_ = static_cast<std::uint32_t>(n);
  if (map.has_repeats()) map.fold_repeats();
  return v;
}

namespace {

void copy_marks(const Mark* from, Mark* to, std::size_t n, const Mark* mark) {
  if (to == nullptr || n == 0) return;
  if (mark != nullptr) {
    std::fill(to, to + n, *mark);
  } else if (from != nullptr) {
    std::memcpy(static_cast<void*>(to), from, n * sizeof(Mark));
  }
}

}  // namespace

Key TreeAccess::copy(Arena& arena, const Key& key) {
  if (key.owns_memory()) return TreeAccess::key(arena, key.view());
  Key k;
  std::memcpy(k.raw_, key.raw_, sizeof k.raw_);
  return k;
}

Value TreeAccess::copy(Arena& arena, const Value& value, const Mark* mark) {
  Value v;
  switch (value.kind()) {
    case Kind::String:
    case Kind::Datetime:
      if (value.owns_memory()) return text_value(arena, value.kind(), value.unchecked_string());
      break;  // inline or borrowed: the bytes are the copy
    case Kind::Array: {
      const Array& in = value.unchecked_array();
      v = array(arena, in.size());
      Array& out = array(v);
      for (const Value& e : in) new (out.data_ + out.size_++) Value(copy(arena, e, mark));
      copy_marks(TreeAccess::marks(in), TreeAccess::marks(out), in.size(), mark);
      return v;
    }
    case Kind::Object: {
      const Map& in = value.unchecked_object();
      v = object(arena, in.size());
      Map& out = object(v);
      for (const Map::Entry& e : entries(in)) {
        Map::Entry* to = out.entries_ + out.size_++;
        new (&to->key) Key(copy(arena, e.key));
        new (&to->value) Value(copy(arena, e.value, mark));
      }
      if (out.size_ > Map::kLinearMax) out.rebuild_index();
      copy_marks(TreeAccess::marks(in), TreeAccess::marks(out), in.size(), mark);
      return v;
    }
    default: break;
  }
  std::memcpy(v.raw_, value.raw_, sizeof v.raw_);
  return v;
}

Value TreeAccess::admit_slow(Arena* home, const Value& value) {
  if (home != nullptr) return copy(*home, value);
  return Value(value);
}

}  // namespace plyx
