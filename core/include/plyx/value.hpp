// The document tree: Value, Array and Map.
//
// A Value either owns what it holds or borrows it from a Document. Whatever a
// Document hands out (root(), find(), the members and elements under them)
// is borrowed: it lives as long as the Document and is read through const
// references. Copying a Value always makes an owned one, whatever it was
// copied from, so a copy may outlive the Document it came from. Values made
// by the factories below own what they hold, and so does every container
// made here: what goes into one is copied if it is borrowed, so a view read
// from an owned value (a string's text) stays valid as long as the value it
// was read from, however that value is moved.
//
// kind() tells what a value is; get<T>() (get.hpp) reads it as a C++ type,
// checked. The unchecked_*() accessors assume the kind and are for loops
// that have just asked kind().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "plyx/error.hpp"

namespace plyx {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Datetime, Array, Object };
// A Number is a signed 64-bit integer (Int), an unsigned one above the signed
// range (UInt: never a value that Int can hold) or a double (Float).
enum class NumForm : std::uint8_t { Int, UInt, Float };

class Value;
class Array;
class Map;
class Arena;
struct TreeAccess;

// "null", "bool", "number", "string", "datetime", "array", "object".
const char* kind_name(Kind kind);

class Value {
 public:
  Value() noexcept { set_tag(Kind::Null); }
  static Value null() noexcept { return Value(); }
  static Value boolean(bool b) noexcept;
  static Value integer(std::int64_t i) noexcept;
  // Anything that fits int64 becomes Int.
  static Value uinteger(std::uint64_t u) noexcept;
  static Value floating(double f) noexcept;
  static Value string(std::string_view text) { return Value(Kind::String, text); }
  // `canonical`: a TOML date-time's text, as the readers write it.
  static Value datetime(std::string_view canonical) { return Value(Kind::Datetime, canonical); }
  static Value array(Array elements);
  static Value array();
  static Value object(Map members);
  static Value object();

  // Owned, whatever `other` is.
  Value(const Value& other);
  // Moves are a copy of 16 bytes, and are everywhere: always inline.
  [[gnu::always_inline]] Value(Value&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_tag(Kind::Null);
  }
  Value& operator=(const Value& other);
  [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      if (owns_memory()) release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.set_tag(Kind::Null);
    }
    return *this;
  }
  ~Value() {
    if (owns_memory()) release();
  }

  Kind kind() const noexcept { return static_cast<Kind>(raw_[0] & 0x7); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_number() const noexcept { return kind() == Kind::Number; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_datetime() const noexcept { return kind() == Kind::Datetime; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }
  // Int for anything but a number.
  NumForm num_form() const noexcept { return static_cast<NumForm>((raw_[0] >> 3) & 0x3); }

  // Checked: nullptr when the value is of another kind.
  const Array* if_array() const noexcept { return is_array() ? load<const Array*>() : nullptr; }
  const Map* if_object() const noexcept { return is_object() ? load<const Map*>() : nullptr; }

  // Unchecked: each assumes the matching kind (and number form).
  bool unchecked_bool() const noexcept { return raw_[8] != 0; }
  std::int64_t unchecked_int() const noexcept { return load<std::int64_t>(); }
  std::uint64_t unchecked_uint() const noexcept { return load<std::uint64_t>(); }
  double unchecked_float() const noexcept { return load<double>(); }
  // The text of a String or a Datetime.
  std::string_view unchecked_string() const noexcept {
    if (raw_[0] & kInlineBit) return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
    std::uint64_t n = 0;
    std::memcpy(&n, raw_ + 1, 7);
    return {load<const char*>(), static_cast<std::size_t>(n)};
  }
  const Array& unchecked_array() const noexcept { return *load<const Array*>(); }
  const Map& unchecked_object() const noexcept { return *load<const Map*>(); }

  // Checked reads of this value, or of the one at `path` (`server.port`,
  // `servers[0].host`), as a T. plyx/get.hpp defines them and says what T
  // may be and how a read fails.
  // get_or gives `fallback` only when nothing is at `path`: any other
  // failure is still an error.
  template <class T>
  std::expected<T, Error> get() const;
  template <class T>
  std::expected<T, Error> get(std::string_view path) const;
  template <class T>
  std::expected<T, Error> get_or(std::string_view path, T fallback) const;
  // The value at `path`; nullptr when nothing is there, when the path goes
  // through something other than an object or an array, or is malformed.
  const Value* find(std::string_view path) const;

  // Structural equality: same kinds, same number forms, members in the same
  // order. Floats compare by bits, except that every NaN equals every NaN.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  friend struct TreeAccess;
  static constexpr unsigned char kInlineBit = 0x20;
  // The value does not own what it points at: a document's memory, or a text
  // that the document keeps.
  static constexpr unsigned char kBorrowedBit = 0x40;
  static constexpr std::size_t kInlineMax = 14;
  Value(Kind kind, std::string_view text);
  void set_text(Kind kind, const char* p, std::size_t n, unsigned extra) noexcept {
    set_tag(kind, extra);
    std::uint64_t size = n;
    std::memcpy(raw_ + 1, &size, 7);
    store(p);
  }
  bool set_inline_text(Kind kind, std::string_view text, unsigned extra = 0) noexcept {
    if (text.size() > kInlineMax) return false;
    set_tag(kind, kInlineBit | extra);
    raw_[1] = static_cast<unsigned char>(text.size());
    if (!text.empty()) std::memcpy(raw_ + 2, text.data(), text.size());
    return true;
  }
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
  bool owns_memory() const noexcept {
    return kind() >= Kind::String && !(raw_[0] & (kBorrowedBit | kInlineBit));
  }
  bool borrowed() const noexcept { return (raw_[0] & kBorrowedBit) != 0; }
  // Gives back what the value owns; only for values that own memory.
  void release() noexcept;
  alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Value) == 16);

inline const char* kind_name(const Value& v) { return kind_name(v.kind()); }

// An ordered sequence of values, contiguous in memory.
class Array {
 public:
  Array() noexcept = default;
  Array(std::initializer_list<Value> values);
  Array(std::vector<Value>&& values);  // NOLINT: implicit on purpose
  // Owned, whatever `other` is.
  Array(const Array& other);
  Array(Array&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        arena_(std::exchange(other.arena_, nullptr)) {}
  Array& operator=(const Array& other);
  Array& operator=(Array&& other) noexcept;
  ~Array() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Value* data() const noexcept { return data_; }
  const Value* begin() const noexcept { return data_; }
  const Value* end() const noexcept { return data_ + size_; }
  const Value& operator[](std::size_t i) const noexcept { return data_[i]; }
  const Value& front() const noexcept { return data_[0]; }
  const Value& back() const noexcept { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > capacity_) grow_to(n);
  }
  // Appends a copy of `value` when it is a view into a document, else
  // `value` itself.
  void push_back(Value value);

  friend bool operator==(const Array& a, const Array& b) noexcept;

 private:
  friend class Value;
  friend struct TreeAccess;
  void grow_to(std::size_t n);
  void release() noexcept;

  Value* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  // Where the elements live: a document's arena, which frees them (and what
  // they hold) all at once, or the heap when null.
  Arena* arena_ = nullptr;
};

// Insertion-ordered map with unique keys. Small maps search linearly; past a
// handful of members a hash index over the keys makes lookup constant time.
class Map {
 public:
  // What iteration yields, in insertion order.
  struct Member {
    std::string_view key;
    const Value& value;
  };
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Member;

    const_iterator() noexcept = default;
    Member operator*() const noexcept { return Member{map_->key_at(i_), map_->value_at(i_)}; }
    const_iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator before = *this;
      ++i_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
      return a.i_ == b.i_;
    }

   private:
    friend class Map;
    const_iterator(const Map* map, std::size_t i) noexcept : map_(map), i_(i) {}
    const Map* map_ = nullptr;
    std::size_t i_ = 0;
  };

  Map() noexcept = default;
  // Owned, whatever `other` is.
  Map(const Map& other);
  Map(Map&& other) noexcept;
  Map& operator=(const Map& other);
  Map& operator=(Map&& other) noexcept;
  ~Map() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const_iterator begin() const noexcept { return const_iterator(this, 0); }
  const_iterator end() const noexcept { return const_iterator(this, size_); }
  // The key and the value at position `i` < size().
  std::string_view key_at(std::size_t i) const noexcept;
  const Value& value_at(std::size_t i) const noexcept;

  const Value* find(std::string_view key) const noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  void reserve(std::size_t n) {
    if (n > capacity_) grow_to(n);
  }
  // A new key is appended; a present key has its value replaced in place.
  // As push_back, a view into a document goes in as a copy. Returns the
  // stored value.
  const Value& insert(std::string_view key, Value value);

  friend bool operator==(const Map& a, const Map& b) noexcept;

  struct Entry;  // how a member is stored: private to the library

 private:
  friend class Value;
  friend struct TreeAccess;
  static constexpr std::size_t kLinearMax = 16;
  std::size_t find_slot(std::string_view key) const noexcept;
  void grow_to(std::size_t n);
  void rebuild_index();
  // Indexes the entries from scratch; false as soon as a key repeats.
  bool index_unique();
  // Whether a key repeats: by index past kLinearMax members, which then
  // stays, and by comparing fingerprints below.
  bool has_repeats();
  void allocate_index(std::size_t entries);
  void index_insert(std::uint32_t position);
  // Folds repeated keys the slow way, keeping first positions and last values.
  void fold_repeats();
  void release() noexcept;
  void release_index() noexcept;

  Entry* entries_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  // Open addressing over positions + 1 (0 marks an empty slot); built only
  // when the map outgrows kLinearMax.
  std::uint32_t* index_ = nullptr;
  std::uint32_t index_mask_ = 0;
  // Where the entries and the index live, as for Array.
  Arena* arena_ = nullptr;
};

}  // namespace plyx

// The definitions of the checked reads.
#include "plyx/get.hpp"
