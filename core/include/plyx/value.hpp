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
// that have just asked kind(). Every read is a call into the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <iterator>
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

// "null", "bool", "number", "string", "datetime", "array", "object".
const char* kind_name(Kind kind);

// Each class below keeps its representation in the library, behind storage
// of a fixed size. Storage of all zero bytes is the empty state (a null
// value, an empty container) and holds nothing: construction by default and
// moves stay inline, and destroying what was moved from costs no call.

class Value {
 public:
  Value() noexcept : storage_{} {}
  static Value null() noexcept { return Value(); }
  static Value boolean(bool b) noexcept;
  static Value integer(std::int64_t i) noexcept;
  // Anything that fits int64 becomes Int.
  static Value uinteger(std::uint64_t u) noexcept;
  static Value floating(double f) noexcept;
  static Value string(std::string_view text);
  // `canonical`: a TOML date-time's text, as the readers write it.
  static Value datetime(std::string_view canonical);
  static Value array(Array elements);
  static Value array();
  static Value object(Map members);
  static Value object();

  // Owned, whatever `other` is.
  Value(const Value& other);
  [[gnu::always_inline]] Value(Value&& other) noexcept {
    std::memcpy(storage_, other.storage_, sizeof storage_);
    std::memset(other.storage_, 0, sizeof other.storage_);
  }
  Value& operator=(const Value& other);
  [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      if (!vacant()) release();
      std::memcpy(storage_, other.storage_, sizeof storage_);
      std::memset(other.storage_, 0, sizeof other.storage_);
    }
    return *this;
  }
  ~Value() {
    if (!vacant()) release();
  }

  Kind kind() const noexcept;
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_number() const noexcept { return kind() == Kind::Number; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_datetime() const noexcept { return kind() == Kind::Datetime; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }
  // Int for anything but a number.
  NumForm num_form() const noexcept;

  // Checked: nullptr when the value is of another kind.
  const Array* if_array() const noexcept;
  const Map* if_object() const noexcept;

  // Unchecked: each assumes the matching kind (and number form).
  bool unchecked_bool() const noexcept;
  std::int64_t unchecked_int() const noexcept;
  std::uint64_t unchecked_uint() const noexcept;
  double unchecked_float() const noexcept;
  // The text of a String or a Datetime.
  std::string_view unchecked_string() const noexcept;
  const Array& unchecked_array() const noexcept;
  const Map& unchecked_object() const noexcept;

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
  bool vacant() const noexcept {
    std::uint64_t words[2];
    std::memcpy(words, storage_, sizeof words);
    return (words[0] | words[1]) == 0;
  }
  // Gives back whatever the value owns.
  void release() noexcept;
  alignas(8) std::byte storage_[16];
};

static_assert(sizeof(Value) == 16);

inline const char* kind_name(const Value& v) { return kind_name(v.kind()); }

// An ordered sequence of values, contiguous in memory.
class Array {
 public:
  Array() noexcept : storage_{} {}
  Array(std::initializer_list<Value> values);
  Array(std::vector<Value>&& values);  // NOLINT: implicit on purpose
  // Owned, whatever `other` is.
  Array(const Array& other);
  Array(Array&& other) noexcept {
    std::memcpy(storage_, other.storage_, sizeof storage_);
    std::memset(other.storage_, 0, sizeof other.storage_);
  }
  Array& operator=(const Array& other);
  Array& operator=(Array&& other) noexcept;
  ~Array();

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  const Value* data() const noexcept;
  const Value* begin() const noexcept { return data(); }
  const Value* end() const noexcept { return data() + size(); }
  const Value& operator[](std::size_t i) const noexcept { return data()[i]; }
  const Value& front() const noexcept { return data()[0]; }
  const Value& back() const noexcept { return data()[size() - 1]; }

  void reserve(std::size_t n);
  // Appends a copy of `value` when it is a view into a document, else
  // `value` itself.
  void push_back(Value value);

  friend bool operator==(const Array& a, const Array& b) noexcept;

 private:
  alignas(8) std::byte storage_[24];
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

  Map() noexcept : storage_{} {}
  // Owned, whatever `other` is.
  Map(const Map& other);
  Map(Map&& other) noexcept {
    std::memcpy(storage_, other.storage_, sizeof storage_);
    std::memset(other.storage_, 0, sizeof other.storage_);
  }
  Map& operator=(const Map& other);
  Map& operator=(Map&& other) noexcept;
  ~Map();

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  const_iterator begin() const noexcept { return const_iterator(this, 0); }
  const_iterator end() const noexcept { return const_iterator(this, size()); }
  // The key and the value at position `i` < size().
  std::string_view key_at(std::size_t i) const noexcept;
  const Value& value_at(std::size_t i) const noexcept;

  const Value* find(std::string_view key) const noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  void reserve(std::size_t n);
  // A new key is appended; a present key has its value replaced in place.
  // As push_back, a view into a document goes in as a copy. Returns the
  // stored value.
  const Value& insert(std::string_view key, Value value);

  friend bool operator==(const Map& a, const Map& b) noexcept;

 private:
  alignas(8) std::byte storage_[40];
};

}  // namespace plyx

// The definitions of the checked reads.
#include "plyx/get.hpp"
