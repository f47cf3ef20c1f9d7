// The document tree every stage works on.
//
// A Value is 16 bytes: one tag byte, and either an inline string of up to 14
// bytes or a payload of a number, a text (pointer and length), or a pointer to
// an array or object. Big documents are millions of nodes, so most scalars and
// short strings cost no allocation at all.
//
// Where the rest lives: a value either owns its memory (taken from the heap
// and given back when the value goes) or shares it with a Storage, a region
// that a whole run's values are carved from and that is released at once,
// values and all, without visiting them. Values made while a StorageScope is
// open take their memory from its storage; values made outside any scope own
// theirs. Copies follow the same rule, so a copy made outside a scope owns
// everything it holds and outlives the storage it was copied from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plyx/error.hpp"

namespace plyx {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Datetime, Array, Object };
enum class NumForm : std::uint8_t { Int, UInt, Float };

class Value;
class Map;
class Array;

// "null", "bool", "number", "string", "datetime", "array", "object".
const char* kind_name(Kind kind);

// A region that values are carved from, and texts they may point into. Not
// thread-safe: one thread builds into it at a time; once built, the values
// may be read from any number of threads.
class Storage {
 public:
  Storage();
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // `bytes` bytes aligned to 8, alive until the storage goes.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes <= kRecycledMax) {
      if (void*& head = recycled_[bytes >> 3]; head != nullptr) {
        void* p = head;
        std::memcpy(&head, p, sizeof head);
        return p;
      }
    }
    if (static_cast<std::size_t>(end_ - next_) < bytes) [[unlikely]] return allocate_slow(bytes);
    void* p = next_;
    next_ += bytes;
    return p;
  }
  // A block of `bytes` that its user gave up (a container that grew), to
  // serve a later allocate() of the same size. Ignored unless the block is a
  // small one of this storage's.
  void recycle(void* block, std::size_t bytes) noexcept;

  // Something that must live as long as the storage: a text its values point
  // into, for example.
  class Kept {
   public:
    virtual ~Kept() = default;
    // Why what points into it can no longer be trusted (a file that changed
    // under its mapping), or nothing.
    virtual std::optional<Error> damage() const { return std::nullopt; }
  };
  // Returns a pointer to what it now keeps.
  template <class T>
  T* keep(std::unique_ptr<T> kept) {
    T* raw = kept.get();
    kept_.push_back(std::move(kept));
    return raw;
  }
  // The first damage of what it keeps.
  std::optional<Error> damage() const;

  // Bytes taken from the system so far, for the storage's regions.
  std::size_t reserved() const noexcept { return reserved_; }

 private:
  void* allocate_slow(std::size_t bytes);

  // Blocks this small are recycled: containers grow by doubling, so the same
  // few sizes come back again and again as a document is built.
  static constexpr std::size_t kRecycledMax = 4096;
  void* recycled_[kRecycledMax / 8 + 1] = {};

  struct Region {
    void* base;
    std::size_t size;
  };
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::vector<Region> regions_;
  std::vector<std::unique_ptr<Kept>> kept_;
  std::size_t reserved_ = 0;
};

// Makes `storage` the one that values made on this thread take their memory
// from, until the scope closes and the one before it (or none) is back.
class StorageScope {
 public:
  explicit StorageScope(Storage& storage) noexcept;
  ~StorageScope();
  StorageScope(const StorageScope&) = delete;
  StorageScope& operator=(const StorageScope&) = delete;

 private:
  Storage* previous_;
};

// The storage of the innermost open scope on this thread, or null.
Storage* current_storage() noexcept;

// An owned or shared string of 16 bytes that keeps up to 15 bytes inline;
// used for map keys, of which a big document has millions and nearly all of
// them short.
class Key {
 public:
  Key() noexcept { clear_inline(); }
  Key(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  Key(const char* text) : Key(std::string_view(text)) {}
  Key(const std::string& text) : Key(std::string_view(text)) {}
  Key(const Key& other);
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

  // A key that points at `text` instead of holding a copy of a long one:
  // `text` must outlive the key and every copy made of it inside a scope.
  static Key shared(std::string_view text);

  std::string_view view() const noexcept {
    if (raw_[15] >= kSharedMark) return {pointer(), out_of_line_size()};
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
  static constexpr unsigned char kInline = 15;
  static constexpr unsigned char kSharedMark = 0xFE;  // points at memory it does not own
  static constexpr unsigned char kHeapMark = 0xFF;    // owns a heap block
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
  void assign(std::string_view text);
  void release() noexcept {
    if (raw_[15] == kHeapMark) delete[] pointer();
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
  // A string that points at `text` instead of holding a copy of a long one:
  // `text` must outlive the value and every copy made of it inside a scope.
  static Value shared_string(std::string_view text) noexcept;
  static Value array(Array elements);
  static Value array();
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
      if (owns_memory()) release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.set_tag(Kind::Null);
    }
    return *this;
  }
  // Scalars and shared values own nothing: skipping the call keeps the
  // teardown of big arrays and of moved-from values cheap.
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

  // Accessors assume the matching kind.
  bool unchecked_bool() const noexcept { return raw_[8] != 0; }
  NumForm num_form() const noexcept { return static_cast<NumForm>((raw_[0] >> 3) & 0x3); }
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
  Array& unchecked_array() noexcept { return *load<Array*>(); }
  const Array& unchecked_array() const noexcept { return *load<const Array*>(); }
  Map& unchecked_object() noexcept { return *load<Map*>(); }
  const Map& unchecked_object() const noexcept { return *load<const Map*>(); }

  // Checked reads of this value, or of the one at `path` (`server.port`,
  // `servers[0].host`), as a T. plyx/value.hpp defines them (a caller
  // includes it, or plyx.hpp) and says what T may be and how a read fails.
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
  const Value* find(std::string_view path) const noexcept;

  // Structural equality: same kinds, same number forms, members in the same
  // order. Floats compare by bits, except that every NaN equals every NaN.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  static constexpr unsigned char kInlineBit = 0x20;
  static constexpr unsigned char kSharedBit = 0x40;
  static constexpr std::size_t kInlineMax = 14;
  Value(Kind kind, std::string_view text);
  void init_text(Kind kind, std::string_view text);
  void set_text(Kind kind, const char* p, std::size_t n, unsigned extra) noexcept {
    set_tag(kind, extra);
    std::uint64_t size = n;
    std::memcpy(raw_ + 1, &size, 7);
    store(p);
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
  bool owns_memory() const noexcept { return kind() >= Kind::String && !(raw_[0] & kSharedBit); }
  // Gives back what the value owns; only for values that own memory.
  void release() noexcept;
  alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Value) == 16);
static_assert(sizeof(Key) == 16);

inline const char* kind_name(const Value& v) { return kind_name(v.kind()); }

// An ordered sequence of values, contiguous in memory.
class Array {
 public:
  Array() noexcept = default;
  // `n` nulls.
  explicit Array(std::size_t n);
  Array(std::initializer_list<Value> values);
  Array(std::vector<Value>&& values);  // NOLINT: implicit on purpose
  Array(const Array& other);
  Array(Array&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  Array& operator=(const Array& other);
  Array& operator=(Array&& other) noexcept;
  ~Array() { release(); }

  // Takes `n` values from `first` by relocation, leaving nulls behind: one
  // allocation of the exact size and one copy of their bytes.
  static Array relocated(Value* first, std::size_t n);

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Value* data() noexcept { return data_; }
  const Value* data() const noexcept { return data_; }
  Value* begin() noexcept { return data_; }
  Value* end() noexcept { return data_ + size_; }
  const Value* begin() const noexcept { return data_; }
  const Value* end() const noexcept { return data_ + size_; }
  Value& operator[](std::size_t i) noexcept { return data_[i]; }
  const Value& operator[](std::size_t i) const noexcept { return data_[i]; }
  Value& front() noexcept { return data_[0]; }
  Value& back() noexcept { return data_[size_ - 1]; }
  const Value& front() const noexcept { return data_[0]; }
  const Value& back() const noexcept { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > capacity()) grow_to(n);
  }
  void push_back(Value value) {
    if (size_ == capacity()) grow_to(size_ < 4 ? 4 : size_ * 2);
    new (data_ + size_) Value(std::move(value));
    ++size_;
  }
  Value& emplace_back() {
    push_back(Value());
    return back();
  }

  friend bool operator==(const Array& a, const Array& b) noexcept;

 private:
  friend class Value;
  // The top bit of capacity_: the elements live in a storage, which frees
  // them (and whatever they hold) all at once.
  static constexpr std::uint32_t kInStorage = 0x80000000u;
  std::size_t capacity() const noexcept { return capacity_ & ~kInStorage; }
  void grow_to(std::size_t n);
  void release() noexcept;

  Value* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// Insertion-ordered map with unique keys. Small maps search linearly; past a
// handful of members a hash index over the keys makes lookup constant time.
class Map {
 public:
  struct Entry {
    Key key;
    Value value;
  };

  Map() noexcept = default;
  explicit Map(std::size_t capacity) { reserve(capacity); }
  Map(const Map& other);
  Map(Map&& other) noexcept;
  Map& operator=(const Map& other);
  Map& operator=(Map&& other) noexcept;
  ~Map() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  void reserve(std::size_t n) {
    if (n > capacity()) grow_to(n);
  }

  Value* find(std::string_view key) noexcept;
  const Value* find(std::string_view key) const noexcept;
  // The same for a key already made: small maps compare keys whole.
  Value* find_key(const Key& key) noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // A new key is appended; a present key has its value replaced in place.
  // Returns the stored value.
  Value& insert(Key key, Value value);
  // Appends without looking for the key. The caller guarantees it is new
  // (for example when rebuilding a map from one already known to be unique).
  Value& append_unique(Key key, Value value);

  // Ordered iteration over entries; values may be modified, keys not.
  Entry* begin() noexcept { return entries_; }
  Entry* end() noexcept { return entries_ + size_; }
  const Entry* begin() const noexcept { return entries_; }
  const Entry* end() const noexcept { return entries_ + size_; }
  const Entry& at_position(std::size_t i) const noexcept { return entries_[i]; }
  Entry& at_position(std::size_t i) noexcept { return entries_[i]; }

  // A map of `entries` in their order, as if inserted one by one: a repeated
  // key keeps its first position and takes its last value. Hashes each key
  // once, where inserting one by one would look every key up and re-index as
  // the map grows.
  static Map from_entries(std::vector<Entry> entries);
  // The same from `n` keys and `n` values taken by relocation, leaving empty
  // keys and nulls behind: the readers build every object this way.
  static Map relocated(Key* keys, Value* values, std::size_t n);

  // Hands out the entries in order and leaves the map empty.
  std::vector<Entry> take_entries() &&;

  friend bool operator==(const Map& a, const Map& b) noexcept;

 private:
  friend class Value;
  static constexpr std::size_t kLinearMax = 16;
  static constexpr std::uint32_t kInStorage = 0x80000000u;  // as for Array
  std::size_t capacity() const noexcept { return capacity_ & ~kInStorage; }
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
  bool index_in_storage_ = false;
};

}  // namespace plyx
