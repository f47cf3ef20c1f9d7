#include "plyx/ir.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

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

void Key::assign(std::string_view text) {
  if (text.size() <= kInline) {
    std::memset(raw_, 0, sizeof raw_);
    if (!text.empty()) std::memcpy(raw_, text.data(), text.size());
    raw_[15] = static_cast<unsigned char>(kInline - text.size());
    return;
  }
  char* p = new char[text.size()];
  std::memcpy(p, text.data(), text.size());
  std::memcpy(raw_, &p, sizeof p);
  std::uint64_t n = text.size();
  std::memcpy(raw_ + 8, &n, 7);
  raw_[15] = kHeapMark;
}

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

Value::Value(Kind kind, std::string_view text) { init_text(kind, text); }

void Value::init_text(Kind kind, std::string_view text) {
  if (text.size() <= kInlineMax) {
    set_tag(kind, kInlineBit);
    raw_[1] = static_cast<unsigned char>(text.size());
    if (!text.empty()) std::memcpy(raw_ + 2, text.data(), text.size());
    return;
  }
  std::size_t n = text.size();
  char* block = static_cast<char*>(::operator new(sizeof n + n));
  std::memcpy(block, &n, sizeof n);
  std::memcpy(block + sizeof n, text.data(), n);
  set_tag(kind);
  store(static_cast<const char*>(block));
}

Value Value::array(Array elements) {
  Value v;
  auto* a = new Array(std::move(elements));
  v.set_tag(Kind::Array);
  v.store(a);
  return v;
}

Value Value::object(Map members) {
  Value v;
  auto* m = new Map(std::move(members));
  v.set_tag(Kind::Object);
  v.store(m);
  return v;
}

Value Value::object() { return object(Map()); }

Value::Value(const Value& other) {
  switch (other.kind()) {
    case Kind::String:
    case Kind::Datetime:
      if (other.raw_[0] & kInlineBit) {
        std::memcpy(raw_, other.raw_, sizeof raw_);
      } else {
        init_text(other.kind(), other.as_string());
      }
      return;
    case Kind::Array: {
      auto* a = new Array(other.as_array());
      set_tag(Kind::Array);
      store(a);
      return;
    }
    case Kind::Object: {
      auto* m = new Map(other.as_object());
      set_tag(Kind::Object);
      store(m);
      return;
    }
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
    case Kind::Datetime:
      if (!(raw_[0] & kInlineBit)) ::operator delete(const_cast<char*>(load<const char*>()));
      break;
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
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::Number:
      if (a.num_form() != b.num_form()) return false;
      if (a.num_form() == NumForm::Float) {
        double x = a.as_float(), y = b.as_float();
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
      }
      return a.as_uint() == b.as_uint();
    case Kind::String:
    case Kind::Datetime: return a.as_string() == b.as_string();
    case Kind::Array: return a.as_array() == b.as_array();
    case Kind::Object: return a.as_object() == b.as_object();
  }
  return false;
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

inline std::uint32_t hash_key(std::string_view key) noexcept {
  const HashSecret& secret = hash_secret();
  const char* p = key.data();
  std::size_t n = key.size();
  if (n > kShortKey) [[unlikely]] return static_cast<std::uint32_t>(hash_long_key(p, n, secret));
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
  return static_cast<std::uint32_t>(fold_multiply(a ^ secret.words[0], b ^ secret.by_length[n]));
}

}  // namespace

Map::Map(const Map& other) : entries_(other.entries_) {
  if (other.index_) rebuild_index();
}

Map& Map::operator=(const Map& other) {
  if (this != &other) {
    Map copy(other);
    *this = std::move(copy);
  }
  return *this;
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
  if (index_) {
    std::uint32_t entry = index_[find_slot(key)];
    return entry == 0 ? nullptr : &entries_[entry - 1].value;
  }
  for (const Entry& e : entries_) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

Value* Map::find(std::string_view key) noexcept {
  return const_cast<Value*>(static_cast<const Map*>(this)->find(key));
}

void Map::rebuild_index() {
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  index_ = std::make_unique<std::uint32_t[]>(capacity);
  index_mask_ = static_cast<std::uint32_t>(capacity - 1);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_insert(static_cast<std::uint32_t>(i));
}

bool Map::index_unique() {
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  index_ = std::make_unique<std::uint32_t[]>(capacity);
  index_mask_ = static_cast<std::uint32_t>(capacity - 1);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = find_slot(entries_[i].key.view());
    if (index_[slot] != 0) return false;
    index_[slot] = static_cast<std::uint32_t>(i + 1);
  }
  return true;
}

Map Map::from_entries(std::vector<Entry> entries) {
  Map map;
  map.entries_ = std::move(entries);
  bool unique = true;
  if (map.entries_.size() > kLinearMax) {
    unique = map.index_unique();
  } else {
    for (std::size_t i = 1; unique && i < map.entries_.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (map.entries_[i].key == map.entries_[j].key) {
          unique = false;
          break;
        }
      }
    }
  }
  if (unique) return map;
  // Rare: fold the repeats the slow way.
  std::vector<Entry> all = std::move(map).take_entries();
  Map folded(all.size());
  for (Entry& e : all) folded.insert(std::move(e.key), std::move(e.value));
  return folded;
}

void Map::index_insert(std::uint32_t position) {
  std::size_t slot = find_slot(entries_[position].key.view());
  index_[slot] = position + 1;
}

Value& Map::insert(Key key, Value value) {
  if (Value* existing = find(key.view())) {
    *existing = std::move(value);
    return *existing;
  }
  return append_unique(std::move(key), std::move(value));
}

Value& Map::append_unique(Key key, Value value) {
  entries_.push_back(Entry{std::move(key), std::move(value)});
  std::size_t n = entries_.size();
  if (index_) {
    if (n * 2 > static_cast<std::size_t>(index_mask_) + 1) {
      rebuild_index();
    } else {
      index_insert(static_cast<std::uint32_t>(n - 1));
    }
  } else if (n > kLinearMax) {
    rebuild_index();
  }
  return entries_.back().value;
}

std::vector<Map::Entry> Map::take_entries() && noexcept {
  index_.reset();
  index_mask_ = 0;
  return std::exchange(entries_, {});
}

bool operator==(const Map& a, const Map& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a.at_position(i);
    const auto& y = b.at_position(i);
    if (!(x.key == y.key) || !(x.value == y.value)) return false;
  }
  return true;
}

}  // namespace plyx
