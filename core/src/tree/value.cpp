#include "plyx/value.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "read/bytes.hpp"
#include "tree/members.hpp"

namespace plyx {

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Datetime: return "datetime";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "null";
}

namespace {

// `n` bytes from `arena`, or from the heap when there is none.
void* allocate_block(Arena* arena, std::size_t n) {
  return arena != nullptr ? arena->allocate(n) : ::operator new(n);
}

// A block that allocate_block gave and its user no longer needs, without
// what it holds.
void give_back(Arena* arena, void* block, std::size_t n) noexcept {
  if (arena == nullptr) {
    ::operator delete(block);
  } else {
    arena->recycle(block, n);
  }
}

// Whether the containers of `arena` keep a mark beside each member.
bool marked(const Arena* arena) noexcept { return arena != nullptr && arena->marks(); }

// A container's members moved into a block of room for `n`; the old block
// held `size` of them in room for `capacity`. With marks, a block holds the
// marks first, then the members, so that both move and go in one piece.
template <class T>
T* grow_block(Arena* arena, T* old, std::size_t size, std::size_t capacity, std::size_t n) {
  bool with_marks = marked(arena);
  std::size_t head = with_marks ? n * sizeof(Mark) : 0;
  char* block = static_cast<char*>(allocate_block(arena, head + n * sizeof(T)));
  T* fresh = reinterpret_cast<T*>(block + head);
  // Members move by their bytes: the old block is dropped without
  // destroying what it held.
  if (size > 0) std::memcpy(static_cast<void*>(fresh), old, size * sizeof(T));
  if (with_marks) {
    auto* marks = reinterpret_cast<Mark*>(block);
    if (size > 0) std::memcpy(static_cast<void*>(marks), reinterpret_cast<const Mark*>(old) - capacity, size * sizeof(Mark));
    std::uninitialized_fill(marks + size, marks + n, Mark{});
  }
  if (old != nullptr) {
    void* old_block = with_marks ? static_cast<void*>(reinterpret_cast<Mark*>(old) - capacity) : static_cast<void*>(old);
    give_back(arena, old_block, capacity * (sizeof(T) + (with_marks ? sizeof(Mark) : 0)));
  }
  return fresh;
}

}  // namespace

// ---- keys ---------------------------------------------------------------------

bool Key::assign_inline(std::string_view text) noexcept {
  if (text.size() > kInline) return false;
  std::memset(raw_, 0, sizeof raw_);
  bytes::copy(reinterpret_cast<char*>(raw_), text.data(), text.size());
  raw_[15] = static_cast<unsigned char>(kInline - text.size());
  return true;
}

void Key::assign(std::string_view text) {
  if (assign_inline(text)) return;
  char* p = new char[text.size()];
  std::memcpy(p, text.data(), text.size());
  set_out_of_line(p, text.size(), kHeapMark);
}

// ---- values -------------------------------------------------------------------

Value Value::boolean(bool b) noexcept {
  Value v;
  v.set_tag(Kind::Bool);
  std::memset(v.raw_ + 8, 0, 8);
  v.raw_[8] = b ? 1 : 0;
  return v;
}

Value Value::integer(std::int64_t i) noexcept {
  Value v;
  v.set_tag(Kind::Number, static_cast<unsigned>(NumForm::Int) << 3);
  v.store(i);
  return v;
}

Value Value::uinteger(std::uint64_t u) noexcept {
  if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return integer(static_cast<std::int64_t>(u));
  }
  Value v;
  v.set_tag(Kind::Number, static_cast<unsigned>(NumForm::UInt) << 3);
  v.store(u);
  return v;
}

Value Value::floating(double f) noexcept {
  Value v;
  v.set_tag(Kind::Number, static_cast<unsigned>(NumForm::Float) << 3);
  v.store(f);
  return v;
}

Value::Value(Kind kind, std::string_view text) {
  // An owned text is never inline, so that a view of it lives as long as the
  // value, wherever the value moves; only the empty text, which has nothing
  // to point at.
  if (text.empty() && set_inline_text(kind, text)) return;
  auto* p = static_cast<char*>(::operator new(text.size()));
  std::memcpy(p, text.data(), text.size());
  set_text(kind, p, text.size(), 0);
}

Value Value::array(Array elements) {
  Value v;
  // An owned value holds owned elements only.
  Array* held = elements.arena_ != nullptr ? new Array(static_cast<const Array&>(elements))
                                           : new Array(std::move(elements));
  v.store(held);
  v.set_tag(Kind::Array);
  return v;
}

Value Value::array() { return array(Array()); }

Value Value::object(Map members) {
  Value v;
  Map* held = members.arena_ != nullptr ? new Map(static_cast<const Map&>(members)) : new Map(std::move(members));
  v.store(held);
  v.set_tag(Kind::Object);
  return v;
}

Value Value::object() { return object(Map()); }

Value::Value(const Value& other) {
  switch (other.kind()) {
    case Kind::String:
    case Kind::Datetime:
      new (this) Value(other.kind(), other.unchecked_string());
      return;
    case Kind::Array:
      store(new Array(other.unchecked_array()));
      set_tag(Kind::Array);
      return;
    case Kind::Object:
      store(new Map(other.unchecked_object()));
      set_tag(Kind::Object);
      return;
    default:
      std::memcpy(raw_, other.raw_, sizeof raw_);
      return;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Value::release() noexcept {
  switch (kind()) {
    case Kind::String:
    case Kind::Datetime: ::operator delete(const_cast<char*>(load<const char*>())); break;
    case Kind::Array: delete load<Array*>(); break;
    case Kind::Object: delete load<Map*>(); break;
    default: break;
  }
  set_tag(Kind::Null);
}

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.unchecked_bool() == b.unchecked_bool();
    case Kind::Number:
      if (a.num_form() != b.num_form()) return false;
      if (a.num_form() == NumForm::Float) {
        double x = a.unchecked_float(), y = b.unchecked_float();
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
      }
      return a.unchecked_uint() == b.unchecked_uint();
    case Kind::String:
    case Kind::Datetime: return a.unchecked_string() == b.unchecked_string();
    case Kind::Array: return a.unchecked_array() == b.unchecked_array();
    case Kind::Object: return a.unchecked_object() == b.unchecked_object();
  }
  return false;
}

// ---- arrays -------------------------------------------------------------------

Array::Array(std::initializer_list<Value> values) {
  reserve(values.size());
  for (const Value& v : values) new (data_ + size_++) Value(v);
}

Array::Array(std::vector<Value>&& values) {
  reserve(values.size());
  for (Value& v : values) {
    TreeAccess::admit(nullptr, v);
    new (data_ + size_++) Value(std::move(v));
  }
}

Array::Array(const Array& other) {
  reserve(other.size_);
  for (const Value& v : other) new (data_ + size_++) Value(v);
}

Array& Array::operator=(const Array& other) {
  if (this != &other) {
    Array copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Array& Array::operator=(Array&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    arena_ = std::exchange(other.arena_, nullptr);
  }
  return *this;
}

void Array::push_back(Value value) { TreeAccess::push_back(*this, std::move(value), Mark{}); }

void TreeAccess::push_back(Array& array, Value value, const Mark& mark) {
  admit(array.arena_, value);
  if (array.size_ == array.capacity_) array.grow_to(array.size_ < 4 ? 4 : std::size_t{array.size_} * 2);
  new (array.data_ + array.size_) Value(std::move(value));
  if (Mark* marks = TreeAccess::marks(array)) marks[array.size_] = mark;
  ++array.size_;
}

void Array::grow_to(std::size_t n) {
  data_ = grow_block(arena_, data_, size_, capacity_, n);
  capacity_ = static_cast<std::uint32_t>(n);
}

void Array::release() noexcept {
  if (data_ != nullptr && arena_ == nullptr) {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~Value();
    ::operator delete(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool operator==(const Array& a, const Array& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

namespace {

// The index hashes keys that come straight from input files. A fixed hash lets
// anyone write an object whose keys share a few slots, and then every insert
// and lookup walks one long run: time quadratic in the object's size. So the
// hash is keyed with secret words drawn once per process, and every input
// word goes through a full 64x64->128-bit multiply with secret material:
// without the secret, no choice of keys collides more often than chance. No
// output depends on the hash (iteration follows the entry vector), so a new
// secret every run changes nothing visible.

__extension__ typedef unsigned __int128 Wide;

// Keys of up to this many bytes (nearly all of them) hash with one multiply.
constexpr std::size_t kShortKey = 16;

struct HashSecret {
  std::uint64_t words[3];
  // Keys of different lengths can load the same words (`aaaa` and `aaaaa`
  // both read `aaaa` twice); a secret word per length keeps them apart.
  std::uint64_t by_length[kShortKey + 1];
};

inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) noexcept {
  Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t load64(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t load32(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

HashSecret make_secret() noexcept {
  HashSecret secret;
  if (getrandom(&secret, sizeof secret, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof secret)) {
    return secret;
  }
  // No randomness from the kernel (too early after boot, or the call is
  // filtered): a static's address moves with address space randomisation and
  // the clock moves always, so the secret still differs from run to run.
  static const char anchor = 0;
  std::uint64_t state = reinterpret_cast<std::uintptr_t>(&anchor) ^
                        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        (static_cast<std::uint64_t>(getpid()) << 40);
  auto next = [&state] {
    state += 0x9E3779B97F4A7C15ull;
    return fold_multiply(state, state ^ 0xD6E8FEB86659FD93ull);
  };
  for (std::uint64_t& w : secret.words) w = next();
  for (std::uint64_t& w : secret.by_length) w = next();
  return secret;
}

const HashSecret& hash_secret() noexcept {
  static const HashSecret secret = make_secret();
  return secret;
}

[[gnu::noinline]] std::uint64_t hash_long_key(const char* p, std::size_t n, const HashSecret& secret) noexcept {
  // 16-byte blocks chained through the running value, the last block read
  // flush with the end (overlapping the one before); the length is mixed in
  // first so that the overlap cannot make two lengths agree.
  std::uint64_t h = fold_multiply(n ^ secret.words[1], secret.words[2]);
  const char* last = p + n - 16;
  for (; p < last; p += 16) h = fold_multiply(load64(p) ^ secret.words[0], load64(p + 8) ^ h);
  return fold_multiply(load64(last) ^ secret.words[0], load64(last + 8) ^ h);
}

inline std::uint64_t hash_bytes(std::string_view key) noexcept {
  const HashSecret& secret = hash_secret();
  const char* p = key.data();
  std::size_t n = key.size();
  if (n > kShortKey) [[unlikely]] return hash_long_key(p, n, secret);
  // Two words that together hold every byte of the key: overlapping loads
  // from both ends, or three bytes for the shortest keys.
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    a = load64(p);
    b = load64(p + n - 8);
  } else if (n >= 4) {
    a = load32(p);
    b = load32(p + n - 4);
  } else if (n > 0) {
    a = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  return fold_multiply(a ^ secret.words[0], b ^ secret.by_length[n]);
}

inline std::uint32_t hash_key(std::string_view key) noexcept { return static_cast<std::uint32_t>(hash_bytes(key)); }

}  // namespace

std::uint64_t seeded_hash(std::string_view bytes) noexcept { return hash_bytes(bytes); }

std::uint64_t seeded_mix(std::uint64_t h, std::uint64_t word) noexcept {
  const HashSecret& secret = hash_secret();
  return fold_multiply(h ^ secret.words[1], word ^ secret.words[2]);
}

// ---- maps ---------------------------------------------------------------------

Map::Map(const Map& other) {
  reserve(other.size_);
  for (const Entry& e : entries(other)) new (entries_ + size_++) Entry{e.key, e.value};
  if (other.index_ != nullptr) rebuild_index();
}

Map::Map(Map&& other) noexcept
    : entries_(std::exchange(other.entries_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      index_(std::exchange(other.index_, nullptr)),
      index_mask_(std::exchange(other.index_mask_, 0)),
      arena_(std::exchange(other.arena_, nullptr)) {}

Map& Map::operator=(const Map& other) {
  if (this != &other) {
    Map copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Map& Map::operator=(Map&& other) noexcept {
  if (this != &other) {
    release();
    entries_ = std::exchange(other.entries_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    index_ = std::exchange(other.index_, nullptr);
    index_mask_ = std::exchange(other.index_mask_, 0);
    arena_ = std::exchange(other.arena_, nullptr);
  }
  return *this;
}

std::string_view Map::key_at(std::size_t i) const noexcept { return entries_[i].key.view(); }

const Value& Map::value_at(std::size_t i) const noexcept { return entries_[i].value; }

void Map::grow_to(std::size_t n) {
  entries_ = grow_block(arena_, entries_, size_, capacity_, n);
  capacity_ = static_cast<std::uint32_t>(n);
}

void Map::release_index() noexcept {
  if (index_ != nullptr) give_back(arena_, index_, (std::size_t{index_mask_} + 1) * sizeof(std::uint32_t));
  index_ = nullptr;
  index_mask_ = 0;
}

void Map::release() noexcept {
  release_index();
  if (entries_ != nullptr && arena_ == nullptr) {
    for (std::size_t i = 0; i < size_; ++i) entries_[i].~Entry();
    ::operator delete(entries_);
  }
  entries_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

std::size_t Map::find_slot(std::string_view key) const noexcept {
  std::size_t slot = hash_key(key) & index_mask_;
  while (true) {
    std::uint32_t entry = index_[slot];
    if (entry == 0 || entries_[entry - 1].key == key) return slot;
    slot = (slot + 1) & index_mask_;
  }
}

const Value* Map::find(std::string_view key) const noexcept {
  if (index_ != nullptr) {
    std::uint32_t entry = index_[find_slot(key)];
    return entry == 0 ? nullptr : &entries_[entry - 1].value;
  }
  for (const Entry& e : entries(*this)) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

Value* TreeAccess::find_key(Map& map, const Key& key) noexcept {
  if (map.index_ != nullptr) return find(map, key.view());
  for (Map::Entry& e : entries(map)) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

void Map::allocate_index(std::size_t entries) {
  release_index();
  std::size_t capacity = 16;
  while (capacity < entries * 2) capacity *= 2;
  index_ = static_cast<std::uint32_t*>(allocate_block(arena_, capacity * sizeof(std::uint32_t)));
  std::memset(index_, 0, capacity * sizeof(std::uint32_t));
  index_mask_ = static_cast<std::uint32_t>(capacity - 1);
}

void Map::rebuild_index() {
  allocate_index(size_);
  for (std::uint32_t i = 0; i < size_; ++i) index_insert(i);
}

bool Map::index_unique() {
  allocate_index(size_);
  for (std::uint32_t i = 0; i < size_; ++i) {
    std::size_t slot = find_slot(entries_[i].key.view());
    if (index_[slot] != 0) return false;
    index_[slot] = i + 1;
  }
  return true;
}

void Map::index_insert(std::uint32_t position) {
  std::size_t slot = find_slot(entries_[position].key.view());
  index_[slot] = position + 1;
}

bool Map::has_repeats() {
  if (size_ > kLinearMax) return !index_unique();
  std::uint64_t prints[kLinearMax];
  for (std::size_t i = 0; i < size_; ++i) prints[i] = entries_[i].key.fingerprint();
  for (std::size_t i = 1; i < size_; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (prints[i] == prints[j] && entries_[i].key == entries_[j].key) return true;
    }
  }
  return false;
}

void Map::fold_repeats() {
  // Entries move by their bytes into a plain buffer, which then owns nothing
  // it must destroy: every entry is moved back out of it.
  std::vector<Entry> all;
  all.reserve(size_);
  for (Entry& e : entries(*this)) all.push_back(Entry{std::move(e.key), std::move(e.value)});
  std::vector<Mark> marks;
  if (const Mark* kept = TreeAccess::marks(*this)) marks.assign(kept, kept + size_);
  Arena* arena = arena_;
  release();
  arena_ = arena;
  reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    TreeAccess::insert(*this, std::move(all[i].key), std::move(all[i].value), marks.empty() ? Mark{} : marks[i]);
  }
}

const Value& Map::insert(std::string_view key, Value value) {
  return TreeAccess::insert(*this, arena_ != nullptr ? TreeAccess::key(*arena_, key) : Key(key), std::move(value),
                            Mark{});
}

Value& TreeAccess::insert(Map& map, Key key, Value value, const Mark& mark) {
  if (Value* existing = find_key(map, key)) {
    replace(map.arena_, *existing, std::move(value));
    if (Mark* marks = TreeAccess::marks(map)) marks[index_of(map, existing)] = mark;
    return *existing;
  }
  return append_unique(map, std::move(key), std::move(value), mark);
}

Value& TreeAccess::append_unique(Map& map, Key key, Value value) {
  if (Arena* arena = map.arena_; arena != nullptr && key.owns_memory()) key = TreeAccess::key(*arena, key.view());
  admit(map.arena_, value);
  if (map.size_ == map.capacity_) map.grow_to(map.size_ < 4 ? 4 : std::size_t{map.size_} * 2);
  new (map.entries_ + map.size_) Map::Entry{std::move(key), std::move(value)};
  std::size_t n = ++map.size_;
  if (map.index_ != nullptr) {
    if (n * 2 > static_cast<std::size_t>(map.index_mask_) + 1) {
      map.rebuild_index();
    } else {
      map.index_insert(static_cast<std::uint32_t>(n - 1));
    }
  } else if (n > Map::kLinearMax) {
    map.rebuild_index();
  }
  return map.entries_[n - 1].value;
}

Value& TreeAccess::append_unique(Map& map, Key key, Value value, const Mark& mark) {
  Value& added = append_unique(map, std::move(key), std::move(value));
  // A slot the map has never used holds an empty mark already.
  if (Mark* marks = TreeAccess::marks(map)) marks[map.size_ - 1] = mark;
  return added;
}

void TreeAccess::erase(Map& map, std::span<const std::string_view> keys) {
  std::vector<std::size_t> gone;
  for (std::string_view key : keys) {
    if (const Value* found = map.find(key)) gone.push_back(index_of(map, found));
  }
  if (gone.empty()) return;
  std::ranges::sort(gone);
  gone.erase(std::ranges::unique(gone).begin(), gone.end());
  Mark* marks = TreeAccess::marks(map);
  // Entries move by their bytes, as when the map grows; each moves once.
  std::size_t to = gone.front();
  auto next = gone.begin();
  for (std::size_t from = gone.front(); from < map.size_; ++from) {
    if (next != gone.end() && *next == from) {
      if (map.arena_ == nullptr) map.entries_[from].~Entry();
      ++next;
      continue;
    }
    std::memcpy(static_cast<void*>(map.entries_ + to), map.entries_ + from, sizeof(Map::Entry));
    if (marks != nullptr) marks[to] = marks[from];
    ++to;
  }
  // A slot the map no longer uses holds an empty mark, as one never used does.
  if (marks != nullptr) std::fill(marks + to, marks + map.size_, Mark{});
  map.size_ = static_cast<std::uint32_t>(to);
  if (map.index_ != nullptr) map.rebuild_index();
}

bool operator==(const Map& a, const Map& b) noexcept {
  if (a.size() != b.size()) return false;
  auto x = entries(a);
  auto y = entries(b);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!(x[i].key == y[i].key) || !(x[i].value == y[i].value)) return false;
  }
  return true;
}

}  // namespace plyx
