// The document tree every stage works on.
//
// A Value is 16 bytes: one tag byte, and either an inline string of up to 14
// bytes or an 8-byte payload (a number, or a pointer to a heap block for long
// strings, arrays and objects). Big documents are millions of nodes, so most
// scalars and short strings cost no allocation at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plyx {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Datetime, Array, Object };
enum class NumForm : std::uint8_t { Int, UInt, Float };

class Value;
class Map;
using Array = std::vector<Value>;

// "null", "bool", "number", "string", "datetime", "array", "object".
const char* kind_name(Kind kind);

// An owned string of 16 bytes that keeps up to 15 bytes inline; used for map
// keys, of which a big document has millions and nearly all of them short.
class Key {
 public:
  Key() noexcept { clear_inline(); }
  Key(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  Key(const char* text) : Key(std::string_view(text)) {}
  Key(const std::string& text) : Key(std::string_view(text)) {}
  Key(const Key& other) { assign(other.view()); }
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
    if (is_heap()) return {heap_ptr(), heap_size()};
    return {reinterpret_cast<const char*>(raw_), static_cast<std::size_t>(kInline - raw_[15])};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return view().empty(); }
  void swap(Key& other) noexcept {
    unsigned char tmp[16];
    std::memcpy(tmp, raw_, 16);
    std::memcpy(raw_, other.raw_, 16);
    std::memcpy(other.raw_, tmp, 16);
  }
  friend bool operator==(const Key& a, const Key& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  static constexpr unsigned char kInline = 15;
  static constexpr unsigned char kHeapMark = 0xFF;
  bool is_heap() const noexcept { return raw_[15] == kHeapMark; }
  const char* heap_ptr() const noexcept {
    char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  std::size_t heap_size() const noexcept {
    std::uint64_t n = 0;
    std::memcpy(&n, raw_ + 8, 7);  // little-endian: the low seven bytes
    return static_cast<std::size_t>(n);
  }
  void clear_inline() noexcept {
    std::memset(raw_, 0, sizeof raw_);
    raw_[15] = kInline;
  }
  void assign(std::string_view text);
  void release() noexcept {
    if (is_heap()) delete[] heap_ptr();
  }
  alignas(8) unsigned char raw_[16];
};

class Value {
 public:
  Value() noexcept { set_tag(Kind::Null); }
  static Value null() noexcept { return Value(); }
  static Value boolean(bool b) noexcept;
  static Value integer(std::int64_t i) noexcept;
  // Keeps the tree's invariant: anything that fits int64 becomes Int.
  static Value uinteger(std::uint64_t u) noexcept;
  static Value floating(double f) noexcept;
  static Value string(std::string_view text) { return Value(Kind::String, text); }
  static Value datetime(std::string_view canonical) { return Value(Kind::Datetime, canonical); }
  static Value array(Array elements = {});
  static Value object(Map members);
  static Value object();

  Value(const Value& other);
  Value(Value&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_tag(Kind::Null);
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.set_tag(Kind::Null);
    }
    return *this;
  }
  // Scalars own nothing: skipping the call keeps the teardown of big arrays
  // and of moved-from values cheap.
  ~Value() {
    if (kind() >= Kind::String) release();
  }

  Kind kind() const noexcept { return static_cast<Kind>(raw_[0] & 0x7); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_number() const noexcept { return kind() == Kind::Number; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_datetime() const noexcept { return kind() == Kind::Datetime; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors assume the matching kind.
  bool as_bool() const noexcept { return raw_[8] != 0; }
  NumForm num_form() const noexcept { return static_cast<NumForm>((raw_[0] >> 3) & 0x3); }
  std::int64_t as_int() const noexcept { return load<std::int64_t>(); }
  std::uint64_t as_uint() const noexcept { return load<std::uint64_t>(); }
  double as_float() const noexcept { return load<double>(); }
  // The text of a String or a Datetime.
  std::string_view as_string() const noexcept {
    if (raw_[0] & kInlineBit) return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
    const char* block = load<const char*>();
    std::size_t n;
    std::memcpy(&n, block, sizeof n);
    return {block + sizeof n, n};
  }
  Array& as_array() noexcept { return *load<Array*>(); }
  const Array& as_array() const noexcept { return *load<const Array*>(); }
  Map& as_object() noexcept { return *load<Map*>(); }
  const Map& as_object() const noexcept { return *load<const Map*>(); }

  // Structural equality: same kinds, same number forms, members in the same
  // order. Floats compare by bits, except that every NaN equals every NaN.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  static constexpr unsigned char kInlineBit = 0x20;
  static constexpr std::size_t kInlineMax = 14;
  Value(Kind kind, std::string_view text);
  void init_text(Kind kind, std::string_view text);
  void set_tag(Kind kind, unsigned extra = 0) noexcept {
    raw_[0] = static_cast<unsigned char>(static_cast<unsigned>(kind) | extra);
  }
  template <class T>
  T load() const noexcept {
    T v;
    std::memcpy(&v, raw_ + 8, sizeof v);
    return v;
  }
  template <class T>
  void store(T v) noexcept {
    std::memcpy(raw_ + 8, &v, sizeof v);
  }
  void release() noexcept;
  alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Value) == 16);
static_assert(sizeof(Key) == 16);

inline const char* kind_name(const Value& v) { return kind_name(v.kind()); }

// Insertion-ordered map with unique keys. Small maps search linearly; past a
// handful of members a hash index over the keys makes lookup constant time.
class Map {
 public:
  struct Entry {
    Key key;
    Value value;
  };

  Map() = default;
  explicit Map(std::size_t capacity) { entries_.reserve(capacity); }
  Map(const Map& other);
  Map(Map&& other) noexcept = default;
  Map& operator=(const Map& other);
  Map& operator=(Map&& other) noexcept = default;
  ~Map() = default;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  Value* find(std::string_view key) noexcept;
  const Value* find(std::string_view key) const noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // A new key is appended; a present key has its value replaced in place.
  // Returns the stored value.
  Value& insert(Key key, Value value);
  // Appends without looking for the key. The caller guarantees it is new
  // (for example when rebuilding a map from one already known to be unique).
  Value& append_unique(Key key, Value value);

  // Ordered iteration over entries; values may be modified, keys not.
  auto begin() noexcept { return entries_.begin(); }
  auto end() noexcept { return entries_.end(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  const Entry& at_position(std::size_t i) const noexcept { return entries_[i]; }
  Entry& at_position(std::size_t i) noexcept { return entries_[i]; }

  // A map of `entries` in their order, as if inserted one by one: a repeated
  // key keeps its first position and takes its last value. Hashes each key
  // once, where inserting one by one would look every key up and re-index as
  // the map grows: readers build every object this way.
  static Map from_entries(std::vector<Entry> entries);

  // Hands out the entries in order and leaves the map empty.
  std::vector<Entry> take_entries() && noexcept;

  friend bool operator==(const Map& a, const Map& b) noexcept;

 private:
  static constexpr std::size_t kLinearMax = 8;
  std::size_t find_slot(std::string_view key) const noexcept;
  void rebuild_index();
  // Indexes entries_ from scratch; false as soon as a key repeats.
  bool index_unique();
  void index_insert(std::uint32_t position);

  std::vector<Entry> entries_;
  // Open addressing over positions + 1 (0 marks an empty slot); built only
  // when the map outgrows kLinearMax.
  std::unique_ptr<std::uint32_t[]> index_;
  std::uint32_t index_mask_ = 0;
};

}  // namespace plyx
