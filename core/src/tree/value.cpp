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
#include "tree/layout.hpp"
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

using layout::load;
using layout::set_scalar_tag;
using layout::store;

namespace {

// An owned text is never inline, so that a view of it lives as long as the
// value, wherever the value moves; only the empty text, which has nothing to
// point at.
Value owned_text(Kind kind, std::string_view text) {
  Value v;
  if (text.empty() && layout::set_inline_text(v, kind, text)) return v;
  auto* p = static_cast<char*>(::operator new(text.size()));
  std::memcpy(p, text.data(), text.size());
  layout::set_text(v, kind, p, text.size(), 0);
  return v;
}

template <class Container>
Value owned_container(Kind kind, Container* held) {
  Value v;
  store(v, held);
  set_scalar_tag(v, kind);
  return v;
}

}  // namespace

Value Value::boolean(bool b) noexcept {
  Value v;
  set_scalar_tag(v, Kind::Bool);
  layout::raw(v)[8] = b ? 1 : 0;
  return v;
}

Value Value::integer(std::int64_t i) noexcept {
  Value v;
  set_scalar_tag(v, Kind::Number, static_cast<unsigned>(NumForm::Int) << layout::kFormShift);
  store(v, i);
  return v;
}

Value Value::uinteger(std::uint64_t u) noexcept {
  if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return integer(static_cast<std::int64_t>(u));
  }
  Value v;
  set_scalar_tag(v, Kind::Number, static_cast<unsigned>(NumForm::UInt) << layout::kFormShift);
  store(v, u);
  return v;
}

Value Value::floating(double f) noexcept {
  Value v;
  set_scalar_tag(v, Kind::Number, static_cast<unsigned>(NumForm::Float) << layout::kFormShift);
  store(v, f);
  return v;
}

Value Value::string(std::string_view text) { return owned_text(Kind::String, text); }

Value Value::datetime(std::string_view canonical) { return owned_text(Kind::Datetime, canonical); }

Value Value::array(Array elements) {
  // An owned value holds owned elements only.
  return owned_container(Kind::Array, rep(elements).arena != nullptr ? new Array(static_cast<const Array&>(elements))
                                                                      : new Array(std::move(elements)));
}

Value Value::array() { return array(Array()); }

Value Value::object(Map members) {
  return owned_container(Kind::Object, rep(members).arena != nullptr ? new Map(static_cast<const Map&>(members))
                                                                      : new Map(std::move(members)));
}

Value Value::object() { return object(Map()); }

Value::Value(const Value& other) : storage_{} {
  switch (kind_of(other)) {
    case Kind::String:
    case Kind::Datetime: *this = owned_text(kind_of(other), text_of(other)); return;
    case Kind::Array: *this = owned_container(Kind::Array, new Array(array_of(other))); return;
    case Kind::Object: *this = owned_container(Kind::Object, new Map(object_of(other))); return;
    default: std::memcpy(storage_, other.storage_, sizeof storage_); return;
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
  if (owns_memory(*this)) {
    switch (kind_of(*this)) {
      case Kind::String:
      case Kind::Datetime: ::operator delete(const_cast<char*>(load<const char*>(*this))); break;
      case Kind::Array: delete load<Array*>(*this); break;
      case Kind::Object: delete load<Map*>(*this); break;
      default: break;
    }
  }
  std::memset(storage_, 0, sizeof storage_);
}

Kind Value::kind() const noexcept { return kind_of(*this); }
NumForm Value::num_form() const noexcept { return form_of(*this); }
const Array* Value::if_array() const noexcept { return array_if(*this); }
const Map* Value::if_object() const noexcept { return object_if(*this); }
bool Value::unchecked_bool() const noexcept { return bool_of(*this); }
std::int64_t Value::unchecked_int() const noexcept { return int_of(*this); }
std::uint64_t Value::unchecked_uint() const noexcept { return uint_of(*this); }
double Value::unchecked_float() const noexcept { return float_of(*this); }
std::string_view Value::unchecked_string() const noexcept { return text_of(*this); }
const Array& Value::unchecked_array() const noexcept { return array_of(*this); }
const Map& Value::unchecked_object() const noexcept { return object_of(*this); }

bool operator==(const Value& a, const Value& b) noexcept {
  if (kind_of(a) != kind_of(b)) return false;
  switch (kind_of(a)) {
    case Kind::Null: return true;
    case Kind::Bool: return bool_of(a) == bool_of(b);
    case Kind::Number:
      if (form_of(a) != form_of(b)) return false;
      if (form_of(a) == NumForm::Float) {
        double x = float_of(a), y = float_of(b);
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
      }
      return uint_of(a) == uint_of(b);
    case Kind::String:
    case Kind::Datetime: return text_of(a) == text_of(b);
    case Kind::Array: return array_of(a) == array_of(b);
    case Kind::Object: return object_of(a) == object_of(b);
  }
  return false;
}

// ---- arrays -------------------------------------------------------------------

namespace {

// A heap array's elements destroyed and its block given back; an arena's
// array gives back nothing: the arena frees it all at once.
void release(ArrayRep& a) noexcept {
  if (a.data != nullptr && a.arena == nullptr) {
    for (std::size_t i = 0; i < a.size; ++i) a.data[i].~Value();
    ::operator delete(a.data);
  }
  a = ArrayRep{};
}

}  // namespace

Array::Array(std::initializer_list<Value> values) : storage_{} {
  reserve(values.size());
  ArrayRep& a = rep(*this);
  for (const Value& v : values) new (a.data + a.size++) Value(v);
}

Array::Array(std::vector<Value>&& values) : storage_{} {
  reserve(values.size());
  ArrayRep& a = rep(*this);
  for (Value& v : values) {
    TreeAccess::admit(nullptr, v);
    new (a.data + a.size++) Value(std::move(v));
  }
}

Array::Array(const Array& other) : storage_{} {
  reserve(size_of(other));
  ArrayRep& a = rep(*this);
  for (const Value& v : elements(other)) new (a.data + a.size++) Value(v);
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
    release(rep(*this));
    std::memcpy(storage_, other.storage_, sizeof storage_);
    std::memset(other.storage_, 0, sizeof other.storage_);
  }
  return *this;
}

Array::~Array() { release(rep(*this)); }

std::size_t Array::size() const noexcept { return rep(*this).size; }
const Value* Array::data() const noexcept { return rep(*this).data; }

void Array::reserve(std::size_t n) {
  if (n > rep(*this).capacity) TreeAccess::grow_to(*this, n);
}

void Array::push_back(Value value) { TreeAccess::push_back(*this, std::move(value), Mark{}); }

void TreeAccess::push_back(Array& array, Value value, const Mark& mark) {
  ArrayRep& a = rep(array);
  admit(a.arena, value);
  if (a.size == a.capacity) grow_to(array, a.size < 4 ? 4 : std::size_t{a.size} * 2);
  new (a.data + a.size) Value(std::move(value));
  if (Mark* kept = TreeAccess::marks(array)) kept[a.size] = mark;
  ++a.size;
}

void TreeAccess::grow_to(Array& array, std::size_t n) {
  ArrayRep& a = rep(array);
  a.data = grow_block(a.arena, a.data, a.size, a.capacity, n);
  a.capacity = static_cast<std::uint32_t>(n);
}

bool operator==(const Array& a, const Array& b) noexcept {
  if (size_of(a) != size_of(b)) return false;
  auto x = elements(a);
  auto y = elements(b);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!(x[i] == y[i])) return false;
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

namespace {

void release_index(MapRep& m) noexcept {
  if (m.index != nullptr) give_back(m.arena, m.index, (std::size_t{m.index_mask} + 1) * sizeof(std::uint32_t));
  m.index = nullptr;
  m.index_mask = 0;
}

// As for arrays: a heap map's entries destroyed and its blocks given back.
void release(MapRep& m) noexcept {
  release_index(m);
  if (m.entries != nullptr && m.arena == nullptr) {
    for (std::size_t i = 0; i < m.size; ++i) m.entries[i].~MapEntry();
    ::operator delete(m.entries);
  }
  Arena* arena = m.arena;
  m = MapRep{};
  m.arena = arena;
}

std::size_t find_slot(const MapRep& m, std::string_view key) noexcept {
  std::size_t slot = hash_key(key) & m.index_mask;
  while (true) {
    std::uint32_t entry = m.index[slot];
    if (entry == 0 || m.entries[entry - 1].key == key) return slot;
    slot = (slot + 1) & m.index_mask;
  }
}

void allocate_index(MapRep& m, std::size_t entries) {
  release_index(m);
  std::size_t capacity = 16;
  while (capacity < entries * 2) capacity *= 2;
  m.index = static_cast<std::uint32_t*>(allocate_block(m.arena, capacity * sizeof(std::uint32_t)));
  std::memset(m.index, 0, capacity * sizeof(std::uint32_t));
  m.index_mask = static_cast<std::uint32_t>(capacity - 1);
}

void index_insert(MapRep& m, std::uint32_t position) {
  std::size_t slot = find_slot(m, m.entries[position].key.view());
  m.index[slot] = position + 1;
}

// Indexes the entries from scratch; false as soon as a key repeats.
bool index_unique(MapRep& m) {
  allocate_index(m, m.size);
  for (std::uint32_t i = 0; i < m.size; ++i) {
    std::size_t slot = find_slot(m, m.entries[i].key.view());
    if (m.index[slot] != 0) return false;
    m.index[slot] = i + 1;
  }
  return true;
}

}  // namespace

Map::Map(const Map& other) : storage_{} {
  reserve(size_of(other));
  MapRep& m = rep(*this);
  for (const MapEntry& e : entries(other)) new (m.entries + m.size++) MapEntry{e.key, e.value};
  if (rep(other).index != nullptr) TreeAccess::rebuild_index(*this);
}

Map& Map::operator=(const Map& other) {
  if (this != &other) {
    Map copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Map& Map::operator=(Map&& other) noexcept {
  if (this != &other) {
    release(rep(*this));
    std::memcpy(storage_, other.storage_, sizeof storage_);
    std::memset(other.storage_, 0, sizeof other.storage_);
  }
  return *this;
}

Map::~Map() { release(rep(*this)); }

std::size_t Map::size() const noexcept { return rep(*this).size; }

std::string_view Map::key_at(std::size_t i) const noexcept { return rep(*this).entries[i].key.view(); }

const Value& Map::value_at(std::size_t i) const noexcept { return rep(*this).entries[i].value; }

void Map::reserve(std::size_t n) {
  if (n > rep(*this).capacity) TreeAccess::grow_to(*this, n);
}

void TreeAccess::grow_to(Map& map, std::size_t n) {
  MapRep& m = rep(map);
  m.entries = grow_block(m.arena, m.entries, m.size, m.capacity, n);
  m.capacity = static_cast<std::uint32_t>(n);
}

const Value* Map::find(std::string_view key) const noexcept {
  const MapRep& m = rep(*this);
  if (m.index != nullptr) {
    std::uint32_t entry = m.index[find_slot(m, key)];
    return entry == 0 ? nullptr : &m.entries[entry - 1].value;
  }
  for (const MapEntry& e : entries(*this)) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

Value* TreeAccess::find_key(Map& map, const Key& key) noexcept {
  if (rep(map).index != nullptr) return find(map, key.view());
  for (MapEntry& e : entries(map)) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

void TreeAccess::rebuild_index(Map& map) {
  MapRep& m = rep(map);
  allocate_index(m, m.size);
  for (std::uint32_t i = 0; i < m.size; ++i) index_insert(m, i);
}

bool TreeAccess::has_repeats(Map& map) {
  MapRep& m = rep(map);
  if (m.size > MapRep::kLinearMax) return !index_unique(m);
  const MapEntry* members = m.entries;
  const std::size_t n = m.size;
  std::uint64_t prints[MapRep::kLinearMax];
  for (std::size_t i = 0; i < n; ++i) prints[i] = members[i].key.fingerprint();
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (prints[i] == prints[j] && members[i].key == members[j].key) return true;
    }
  }
  return false;
}

void TreeAccess::fold_repeats(Map& map) {
  MapRep& m = rep(map);
  // Entries move by their bytes into a plain buffer, which then owns nothing
  // it must destroy: every entry is moved back out of it.
  std::vector<MapEntry> all;
  all.reserve(m.size);
  for (MapEntry& e : entries(map)) all.push_back(MapEntry{std::move(e.key), std::move(e.value)});
  std::vector<Mark> kept;
  if (const Mark* marks = TreeAccess::marks(map)) kept.assign(marks, marks + m.size);
  release(m);  // keeps the arena
  map.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    insert(map, std::move(all[i].key), std::move(all[i].value), kept.empty() ? Mark{} : kept[i]);
  }
}

const Value& Map::insert(std::string_view key, Value value) {
  Arena* arena = rep(*this).arena;
  return TreeAccess::insert(*this, arena != nullptr ? TreeAccess::key(*arena, key) : Key(key), std::move(value),
                            Mark{});
}

Value& TreeAccess::insert(Map& map, Key key, Value value, const Mark& mark) {
  if (Value* existing = find_key(map, key)) {
    replace(rep(map).arena, *existing, std::move(value));
    if (Mark* kept = TreeAccess::marks(map)) kept[index_of(map, existing)] = mark;
    return *existing;
  }
  return append_unique(map, std::move(key), std::move(value), mark);
}

namespace {

// Both forms of TreeAccess::append_unique, inlined into each.
[[gnu::always_inline]] inline Value& append_member(Map& map, Key&& key, Value&& value) {
  MapRep& m = rep(map);
  if (m.arena != nullptr && key.owns_memory()) key = TreeAccess::key(*m.arena, key.view());
  TreeAccess::admit(m.arena, value);
  if (m.size == m.capacity) TreeAccess::grow_to(map, m.size < 4 ? 4 : std::size_t{m.size} * 2);
  new (m.entries + m.size) MapEntry{std::move(key), std::move(value)};
  std::size_t n = ++m.size;
  if (m.index != nullptr) {
    if (n * 2 > static_cast<std::size_t>(m.index_mask) + 1) {
      TreeAccess::rebuild_index(map);
    } else {
      index_insert(m, static_cast<std::uint32_t>(n - 1));
    }
  } else if (n > MapRep::kLinearMax) {
    TreeAccess::rebuild_index(map);
  }
  return m.entries[n - 1].value;
}

}  // namespace

Value& TreeAccess::append_unique(Map& map, Key key, Value value) {
  return append_member(map, std::move(key), std::move(value));
}

Value& TreeAccess::append_unique(Map& map, Key key, Value value, const Mark& mark) {
  Value& added = append_member(map, std::move(key), std::move(value));
  // A slot the map has never used holds an empty mark already.
  if (Mark* kept = TreeAccess::marks(map)) kept[rep(map).size - 1] = mark;
  return added;
}

void TreeAccess::erase(Map& map, std::span<const std::string_view> keys) {
  MapRep& m = rep(map);
  std::vector<std::size_t> gone;
  for (std::string_view key : keys) {
    if (const Value* found = map.find(key)) gone.push_back(index_of(map, found));
  }
  if (gone.empty()) return;
  std::ranges::sort(gone);
  gone.erase(std::ranges::unique(gone).begin(), gone.end());
  Mark* kept = TreeAccess::marks(map);
  // Entries move by their bytes, as when the map grows; each moves once.
  std::size_t to = gone.front();
  auto next = gone.begin();
  for (std::size_t from = gone.front(); from < m.size; ++from) {
    if (next != gone.end() && *next == from) {
      if (m.arena == nullptr) m.entries[from].~MapEntry();
      ++next;
      continue;
    }
    std::memcpy(static_cast<void*>(m.entries + to), m.entries + from, sizeof(MapEntry));
    if (kept != nullptr) kept[to] = kept[from];
    ++to;
  }
  // A slot the map no longer uses holds an empty mark, as one never used does.
  if (kept != nullptr) std::fill(kept + to, kept + m.size, Mark{});
  m.size = static_cast<std::uint32_t>(to);
  if (m.index != nullptr) rebuild_index(map);
}

bool operator==(const Map& a, const Map& b) noexcept {
  if (size_of(a) != size_of(b)) return false;
  auto x = entries(a);
  auto y = entries(b);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!(x[i].key == y[i].key) || !(x[i].value == y[i].value)) return false;
  }
  return true;
}

}  // namespace plyx
