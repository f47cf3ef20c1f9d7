// How Value, Array and Map hold what they hold, behind their opaque storage,
// and the inline reads the library's own loops use instead of the public
// member functions (which are out of line, so that the installed header
// shows none of this).
//
// A Value is 16 bytes. Byte 0 is the tag: the kind in its low three bits, the
// number form in the next two, then kInlineBit and kBorrowedBit. Bytes 8 to 15
// hold a bool, a number or a pointer (to a text, an Array or a Map). A text
// is either inline (its length in byte 1, up to kInlineMax bytes from byte 2)
// or out of line (its length in bytes 1 to 7, little-endian, and its pointer
// in bytes 8 to 15). All sixteen bytes zero is the null value, which holds
// nothing: moves leave that behind.
//
// An Array or a Map is a header over a block of its members, carved from a
// document's arena or taken from the heap (no arena).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "plyx/value.hpp"

namespace plyx {

class Arena;
struct MapEntry;

namespace layout {

inline constexpr unsigned char kKindBits = 0x7;
inline constexpr unsigned kFormShift = 3;
inline constexpr unsigned char kInlineBit = 0x20;
// The value does not own what it points at: a document's memory, or a text
// that the document keeps.
inline constexpr unsigned char kBorrowedBit = 0x40;
inline constexpr std::size_t kInlineMax = 14;

inline unsigned char* raw(Value& v) noexcept { return reinterpret_cast<unsigned char*>(&v); }
inline const unsigned char* raw(const Value& v) noexcept { return reinterpret_cast<const unsigned char*>(&v); }

template <class T>
T load(const Value& v) noexcept {
  T out;
  std::memcpy(&out, raw(v) + 8, sizeof out);
  return out;
}
template <class T>
void store(Value& v, T in) noexcept {
  std::memcpy(raw(v) + 8, &in, sizeof in);
}
inline void set_tag(Value& v, Kind kind, unsigned extra = 0) noexcept {
  raw(v)[0] = static_cast<unsigned char>(static_cast<unsigned>(kind) | extra);
}
// Bytes 1 to 7 cleared too, so that every value of the same kind and
// payload has the same bytes.
inline void set_scalar_tag(Value& v, Kind kind, unsigned extra = 0) noexcept {
  std::memset(raw(v), 0, 8);
  set_tag(v, kind, extra);
}
inline void set_text(Value& v, Kind kind, const char* p, std::size_t n, unsigned extra) noexcept {
  set_tag(v, kind, extra);
  std::uint64_t size = n;
  std::memcpy(raw(v) + 1, &size, 7);
  store(v, p);
}
// False, and `v` untouched, when `text` is too long to be inline.
inline bool set_inline_text(Value& v, Kind kind, std::string_view text, unsigned extra = 0) noexcept {
  if (text.size() > kInlineMax) return false;
  set_tag(v, kind, kInlineBit | extra);
  raw(v)[1] = static_cast<unsigned char>(text.size());
  if (!text.empty()) std::memcpy(raw(v) + 2, text.data(), text.size());
  return true;
}
// Every byte copied, `from` left null.
inline void relocate(Value& to, Value& from) noexcept {
  std::memcpy(raw(to), raw(from), sizeof(Value));
  std::memset(raw(from), 0, sizeof(Value));
}

}  // namespace layout

inline Kind kind_of(const Value& v) noexcept { return static_cast<Kind>(layout::raw(v)[0] & layout::kKindBits); }
inline bool is_kind(const Value& v, Kind kind) noexcept { return kind_of(v) == kind; }
// Int for anything but a number.
inline NumForm form_of(const Value& v) noexcept {
  return static_cast<NumForm>((layout::raw(v)[0] >> layout::kFormShift) & 0x3);
}
inline bool borrowed(const Value& v) noexcept { return (layout::raw(v)[0] & layout::kBorrowedBit) != 0; }
inline bool owns_memory(const Value& v) noexcept {
  return kind_of(v) >= Kind::String && !(layout::raw(v)[0] & (layout::kBorrowedBit | layout::kInlineBit));
}

// Each assumes the matching kind (and number form).
inline bool bool_of(const Value& v) noexcept { return layout::raw(v)[8] != 0; }
inline std::int64_t int_of(const Value& v) noexcept { return layout::load<std::int64_t>(v); }
inline std::uint64_t uint_of(const Value& v) noexcept { return layout::load<std::uint64_t>(v); }
inline double float_of(const Value& v) noexcept { return layout::load<double>(v); }
// The text of a String or a Datetime.
inline std::string_view text_of(const Value& v) noexcept {
  const unsigned char* r = layout::raw(v);
  if (r[0] & layout::kInlineBit) return {reinterpret_cast<const char*>(r + 2), r[1]};
  std::uint64_t n = 0;
  std::memcpy(&n, r + 1, 7);
  return {layout::load<const char*>(v), static_cast<std::size_t>(n)};
}
inline const Array& array_of(const Value& v) noexcept { return *layout::load<const Array*>(v); }
inline const Map& object_of(const Value& v) noexcept { return *layout::load<const Map*>(v); }
inline Array& array_of(Value& v) noexcept { return *layout::load<Array*>(v); }
inline Map& object_of(Value& v) noexcept { return *layout::load<Map*>(v); }
// nullptr when the value is of another kind.
inline const Array* array_if(const Value& v) noexcept {
  return is_kind(v, Kind::Array) ? layout::load<const Array*>(v) : nullptr;
}
inline const Map* object_if(const Value& v) noexcept {
  return is_kind(v, Kind::Object) ? layout::load<const Map*>(v) : nullptr;
}

// What an Array's storage holds.
struct ArrayRep {
  Value* data;
  std::uint32_t size;
  std::uint32_t capacity;
  // Where the elements live: a document's arena, which frees them (and what
  // they hold) all at once, or the heap when null.
  Arena* arena;
};

// What a Map's storage holds.
struct MapRep {
  MapEntry* entries;
  std::uint32_t size;
  std::uint32_t capacity;
  // Open addressing over positions + 1 (0 marks an empty slot); built only
  // when the map outgrows kLinearMax members.
  std::uint32_t* index;
  std::uint32_t index_mask;
  // Where the entries and the index live, as for ArrayRep.
  Arena* arena;

  // Small maps search linearly.
  static constexpr std::size_t kLinearMax = 16;
};

inline ArrayRep& rep(Array& a) noexcept { return *std::launder(reinterpret_cast<ArrayRep*>(&a)); }
inline const ArrayRep& rep(const Array& a) noexcept {
  return *std::launder(reinterpret_cast<const ArrayRep*>(&a));
}
inline MapRep& rep(Map& m) noexcept { return *std::launder(reinterpret_cast<MapRep*>(&m)); }
inline const MapRep& rep(const Map& m) noexcept { return *std::launder(reinterpret_cast<const MapRep*>(&m)); }

inline std::span<const Value> elements(const Array& a) noexcept { return {rep(a).data, rep(a).size}; }
inline std::span<Value> elements(Array& a) noexcept { return {rep(a).data, rep(a).size}; }
inline std::size_t size_of(const Array& a) noexcept { return rep(a).size; }
inline std::size_t size_of(const Map& m) noexcept { return rep(m).size; }

}  // namespace plyx
