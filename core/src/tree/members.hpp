// The tree as the library's own code sees it: how a map stores its members
// (Key, MapEntry), the marks beside members, the values made in an arena,
// and the writes that only the library may make. Whatever writes a document
// goes through a Builder (builder.hpp), which calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "tree/arena.hpp"
#include "tree/layout.hpp"
#include "read/bytes.hpp"  // asserts the byte order Key's layout relies on
#include "plyx/value.hpp"

namespace plyx {

// Where a member came from, kept beside it when its document tracks origins:
// the layer that wrote it and the byte where it starts in that layer's text.
// What it replaced, and what an interpolated string was made from, hang off
// it as indices into the document's OriginLog (origin.hpp), so a mark stays
// 16 bytes.
struct Mark {
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::uint32_t layer = kNone;  // into OriginLog::layers; kNone: not known
  std::uint32_t offset = 0;     // bytes into the layer's text
  std::uint32_t earlier = 0;    // 1 + index into OriginLog::earlier of the newest; 0: none
  std::uint32_t note = 0;       // 1 + index into OriginLog::notes; 0: none
};
static_assert(sizeof(Mark) == 16);

// A map key of 16 bytes that keeps up to 15 bytes inline: a big document has
// millions of keys and nearly all of them are short. A longer key either owns
// a heap block or points at memory it does not own (an arena's, or a text an
// arena keeps).
class Key {
 public:
  Key() noexcept { clear_inline(); }
  // Owned.
  Key(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  Key(const char* text) : Key(std::string_view(text)) {}
  Key(const std::string& text) : Key(std::string_view(text)) {}
  // Owned, whatever `other` is.
  Key(const Key& other) {
    if (other.raw_[15] <= kInline) {
      std::memcpy(raw_, other.raw_, sizeof raw_);
    } else {
      assign(other.view());
    }
  }
  Key(Key&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.clear_inline();
  }
  Key& operator=(const Key& other) {
    if (this != &other) {
      Key copy(other);
      swap(copy);
    }
    return *this;
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.clear_inline();
    }
    return *this;
  }
  ~Key() { release(); }

  std::string_view view() const noexcept {
    if (raw_[15] >= kBorrowedMark) return {pointer(), out_of_line_size()};
    return {reinterpret_cast<const char*>(raw_), static_cast<std::size_t>(kInline - raw_[15])};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return view().empty(); }
  bool owns_memory() const noexcept { return raw_[15] == kHeapMark; }
  void swap(Key& other) noexcept {
    unsigned char tmp[16];
    std::memcpy(tmp, raw_, 16);
    std::memcpy(raw_, other.raw_, 16);
    std::memcpy(other.raw_, tmp, 16);
  }
  friend bool operator==(const Key& a, const Key& b) noexcept {
    // Two inline keys are equal exactly when their bytes are: the text, zeros
    // after it, and the length in the last byte.
    if (a.raw_[15] <= kInline && b.raw_[15] <= kInline) {
      std::uint64_t x[2], y[2];
      std::memcpy(x, a.raw_, 16);
      std::memcpy(y, b.raw_, 16);
      return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    return a.view() == b.view();
  }
  friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
  // Equal keys have equal fingerprints; unequal keys rarely do.
  std::uint64_t fingerprint() const noexcept {
    std::uint64_t x[2];
    if (raw_[15] <= kInline) {
      std::memcpy(x, raw_, 16);
      return x[0] ^ (x[1] * 0x9E3779B97F4A7C15ull);
    }
    std::uint64_t head;
    std::memcpy(&head, pointer(), 8);  // out of line: longer than 15 bytes
    return head ^ out_of_line_size();
  }

 private:
  friend struct TreeAccess;
  static constexpr unsigned char kInline = 15;
  static constexpr unsigned char kBorrowedMark = 0xFE;  // points at memory it does not own
  static constexpr unsigned char kHeapMark = 0xFF;      // owns a heap block
  const char* pointer() const noexcept {
    const char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  std::size_t out_of_line_size() const noexcept {
    std::uint64_t n = 0;
    std::memcpy(&n, raw_ + 8, 7);  // little-endian: the low seven bytes
    return static_cast<std::size_t>(n);
  }
  void set_out_of_line(const char* p, std::size_t n, unsigned char mark) noexcept {
    std::memcpy(raw_, &p, sizeof p);
    std::uint64_t size = n;
    std::memcpy(raw_ + 8, &size, 7);
    raw_[15] = mark;
  }
  void clear_inline() noexcept {
    std::memset(raw_, 0, sizeof raw_);
    raw_[15] = kInline;
  }
  bool assign_inline(std::string_view text) noexcept;
  void assign(std::string_view text);
  void release() noexcept {
    if (raw_[15] == kHeapMark) delete[] pointer();
  }
  alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Key) == 16);

// A member of a map, as its block holds it.
struct MapEntry {
  Key key;
  Value value;
};

static_assert(sizeof(ArrayRep) == sizeof(Array) && alignof(ArrayRep) <= alignof(Array));
static_assert(sizeof(MapRep) == sizeof(Map) && alignof(MapRep) <= alignof(Map));

// What the library's code does with values, maps and arrays beyond their
// public face.
//
// Values made in an arena are borrowed: they own nothing and must not
// outlive it. A container made in an arena remembers it, grows inside it and
// holds only the arena's values; a container on the heap holds only values
// that own what they hold. admit() is where that is made so, and every write
// below goes through it.
struct TreeAccess {
  // ---- values made in an arena ---------------------------------------------
  // A copy of `text`, inline when short.
  static Value string(Arena& arena, std::string_view text) { return text_value(arena, Kind::String, text); }
  static Value datetime(Arena& arena, std::string_view canonical) {
    return text_value(arena, Kind::Datetime, canonical);
  }
  // A string that points at `text` instead of holding a copy of a long one:
  // `text` must live as long as the arena (a text it keeps).
  static Value shared_string(std::string_view text) noexcept;
  static Key key(Arena& arena, std::string_view text);
  // A key that points at `text`, which must live as long as the arena.
  static Key shared_key(std::string_view text);
  // A copy of a key of the arena's (shared), or of an owned one (copied in).
  static Key copy(Arena& arena, const Key& key);
  // Empty containers with room for `capacity` members.
  static Value array(Arena& arena, std::size_t capacity = 0);
  static Value object(Arena& arena, std::size_t capacity = 0);
  // `n` nulls.
  static Value nulls(Arena& arena, std::size_t n);
  // Containers of exactly `n` members taken from `first` (and `keys`) by
  // relocation, leaving nulls and empty keys behind: one allocation of the
  // exact size and one copy of their bytes. What is taken must already be
  // the arena's (or own nothing). Repeated keys keep their first position
  // and take their last value. `marks`, when given and the arena keeps
  // marks, are the members' marks, in the same order.
  static Value relocated_array(Arena& arena, Value* first, std::size_t n, const Mark* marks);
  static Value relocated_object(Arena& arena, Key* keys, Value* values, std::size_t n, const Mark* marks);
  // A deep copy in the arena. Borrowed texts are shared rather than copied:
  // `value` must be the arena's own or own what it holds. Members keep their
  // marks; with `mark`, every member of the copy is marked so instead (a
  // value from outside the document, which has none of its own).
  static Value copy(Arena& arena, const Value& value, const Mark* mark = nullptr);
  // `value` made fit to be held by a container of `home` (the heap when
  // null): in an arena, a value that owns memory is copied in and freed; on
  // the heap, a borrowed value is replaced by an owned copy. Anything else
  // passes unchanged.
  static void admit(Arena* home, Value& value) {
    if (home != nullptr) {
      if (owns_memory(value)) [[unlikely]] value = admit_slow(home, value);
    } else if (plyx::borrowed(value)) [[unlikely]] {
      value = admit_slow(nullptr, value);
    }
  }
  static bool borrowed(const Value& value) noexcept { return plyx::borrowed(value); }

  // ---- writes ----------------------------------------------------------------
  static Map& object(Value& value) noexcept { return object_of(value); }
  static Array& array(Value& value) noexcept { return array_of(value); }
  static Value* find(Map& map, std::string_view key) noexcept {
    return const_cast<Value*>(static_cast<const Map&>(map).find(key));
  }
  static Value& at(Array& array, std::size_t i) noexcept { return rep(array).data[i]; }
  static Value& back(Array& array) noexcept { return rep(array).data[rep(array).size - 1]; }
  static std::span<Value> elements(Array& array) noexcept { return plyx::elements(array); }
  static std::span<MapEntry> entries(Map& map) noexcept { return {rep(map).entries, rep(map).size}; }
  static std::span<const MapEntry> entries(const Map& map) noexcept { return {rep(map).entries, rep(map).size}; }
  // The value in `slot`, a member of a container of `home`, replaced.
  static void replace(Arena* home, Value& slot, Value&& value) {
    admit(home, value);
    slot = std::move(value);
  }
  // The same for a key already made: small maps compare keys whole.
  static Value* find_key(Map& map, const Key& key) noexcept;
  // A new key is appended; a present key has its value replaced in place.
  // `mark` goes beside the value when the map keeps marks.
  static Value& insert(Map& map, Key key, Value value, const Mark& mark);
  // Appends without looking for the key. The caller guarantees it is new
  // (for example when rebuilding a map from one already known to be unique).
  static Value& append_unique(Map& map, Key key, Value value, const Mark& mark);
  // The same, the member's mark left empty.
  static Value& append_unique(Map& map, Key key, Value value);
  static void push_back(Array& array, Value value, const Mark& mark);
  // Removes the members named by `keys` that are there; the others keep their
  // order. One lookup per key and one pass over the map, however many keys:
  // remove a map's members together, not one call each.
  static void erase(Map& map, std::span<const std::string_view> keys);
  static Arena* arena(const Map& map) noexcept { return rep(map).arena; }
  static Arena* arena(const Array& array) noexcept { return rep(array).arena; }
  // The marks beside the members, one per member in order, when the
  // container's arena keeps marks; nullptr otherwise.
  static Mark* marks(Map& map) noexcept { return marks_before(rep(map).entries, rep(map).capacity, rep(map).arena); }
  static const Mark* marks(const Map& map) noexcept {
    return marks_before(rep(map).entries, rep(map).capacity, rep(map).arena);
  }
  static Mark* marks(Array& array) noexcept { return marks_before(rep(array).data, rep(array).capacity, rep(array).arena); }
  static const Mark* marks(const Array& array) noexcept {
    return marks_before(rep(array).data, rep(array).capacity, rep(array).arena);
  }
  // The mark of `child`, a member or an element of `parent`; empty when
  // marks are not kept.
  static Mark mark_of(const Value& parent, const Value& child) noexcept {
    if (is_kind(parent, Kind::Array)) {
      const Array& elements = array_of(parent);
      const Mark* kept = marks(elements);
      return kept != nullptr ? kept[static_cast<std::size_t>(&child - rep(elements).data)] : Mark{};
    }
    const Map& members = object_of(parent);
    const Mark* kept = marks(members);
    return kept != nullptr ? kept[index_of(members, &child)] : Mark{};
  }
  // The position of `value`, a member's value, among the members of `map`.
  static std::size_t index_of(const Map& map, const Value* value) noexcept {
    return static_cast<std::size_t>(
        reinterpret_cast<const MapEntry*>(reinterpret_cast<const char*>(value) - offsetof(MapEntry, value)) -
        rep(map).entries);
  }

 private:
  template <class T>
  static Mark* marks_before(T* members, std::size_t capacity, const Arena* arena) noexcept {
    if (members == nullptr || arena == nullptr || !arena->marks()) return nullptr;
    return const_cast<Mark*>(reinterpret_cast<const Mark*>(members)) - capacity;
  }
  static Value text_value(Arena& arena, Kind kind, std::string_view text);
  template <class Container>
  static Value container(Arena& arena, Kind kind, std::size_t capacity);
  [[gnu::noinline]] static Value admit_slow(Arena* home, const Value& value);

 public:
  // ---- a container's block and a map's index -----------------------------------
  // Room for `n` members, those there moved over by their bytes.
  static void grow_to(Array& array, std::size_t n);
  static void grow_to(Map& map, std::size_t n);
  static void rebuild_index(Map& map);
  // Whether a key repeats: by index past kLinearMax members, which then
  // stays, and by comparing fingerprints below.
  static bool has_repeats(Map& map);
  // Folds repeated keys the slow way, keeping first positions and last values.
  static void fold_repeats(Map& map);
};

// Hashes keyed with the secret of the maps' index, drawn once per process,
// for every table whose keys come from input: without the secret, no choice
// of input collides more often than chance. Equal bytes hash alike within a
// process, never across runs, so no output may depend on them.
std::uint64_t seeded_hash(std::string_view bytes) noexcept;
// `h` with one more word folded in.
std::uint64_t seeded_mix(std::uint64_t h, std::uint64_t word) noexcept;

inline std::span<MapEntry> entries(Map& map) noexcept { return TreeAccess::entries(map); }
inline std::span<const MapEntry> entries(const Map& map) noexcept { return TreeAccess::entries(map); }

}  // namespace plyx
