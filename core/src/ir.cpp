/*
 * Holds documents in memory: keys, values, arrays and maps, and the regions they can be allocated
 * from. While a StorageScope is open on the calling thread, new blocks come from its Storage and
 * are reclaimed with the regions; otherwise they come from the heap and their holder frees them.
 * Marks kept in keys, values and containers record which case applies, and copying and releasing
 * go by them. Short texts sit inside the key or value itself. Containers grow by moving raw bytes,
 * and a map adds a hash index once it passes a small size.
 */
#include "plyx/ir.hpp"

#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include "bytes.hpp"
#include "memory.hpp"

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
  // Answers for a value outside the enumeration.
  return "null";
}

// ---- storage ------------------------------------------------------------------

namespace {

// Not owned, and one per thread: a scope opened on one thread leaves allocations on the others
// unaffected.
thread_local Storage* current = nullptr;

// Regions start small, so that a small run takes little, and double up to a
// size where one more system call per region no longer matters.
constexpr std::size_t kFirstRegion = std::size_t{64} << 10;
constexpr std::size_t kLargestRegion = std::size_t{64} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `n` bytes from the storage of the open scope (`in_storage` true), or from
// the heap.
void* allocate_block(std::size_t n, bool& in_storage) {
  if (Storage* s = current) {
    in_storage = true;
    return s->allocate(n);
  }
  in_storage = false;
  return ::operator new(n);
}

// A block that `allocate_block` gave and its user no longer needs, without
// what it holds.
void give_back(void* block, std::size_t n, bool in_storage) noexcept {
  // With no scope open, a storage block is simply left for its Storage to unmap. The open storage
  // need not be the one that gave the block; recycle checks that itself.
  if (!in_storage) {
    ::operator delete(block);
  } else if (Storage* s = current) {
    s->recycle(block, n);
  }
}

}  // namespace

Storage::Storage() = default;

Storage::~Storage() {
  // kept_ is emptied while the regions are still mapped, so a destructor that runs here can still
  // read them.
  kept_.clear();
  for (const Region& r : regions_) ::munmap(r.base, r.size);
}

void* Storage::allocate_slow(std::size_t bytes) {
  // Each region doubles the last up to kLargestRegion, but a larger request is met in full,
  // rounded up to 4096 bytes. A first request of 100000 bytes gets a region of 102400 rather than
  // 64 KiB.
  std::size_t size = regions_.empty() ? kFirstRegion : std::min(regions_.back().size * 2, kLargestRegion);
  size = std::max(size, (bytes + 4095) & ~std::size_t{4095});
  // Big regions start on a huge-page boundary, so that all of them can be
  // backed by huge pages: one fault per 2 MiB instead of 512.
  bool huge = size >= 2 * kHugePage;
  if (huge) size = (size + kHugePage - 1) & ~(kHugePage - 1);
  // mmap promises only page alignment, so 2 MiB more is mapped than needed. A 2 MiB boundary then
  // lies within the surplus, and the parts before and after the aligned range are unmapped again.
  std::size_t mapped = huge ? size + kHugePage : size;
  void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(base);
  if (huge) {
    auto address = reinterpret_cast<std::uintptr_t>(base);
    char* aligned = start + (((address + kHugePage - 1) & ~(kHugePage - 1)) - address);
    if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    char* tail = aligned + size;
    std::size_t tail_size = static_cast<std::size_t>(start + mapped - tail);
    if (tail_size > 0) ::munmap(tail, tail_size);
    start = aligned;
    advise_huge_pages(start, size);
  }
  // Only the trimmed range is recorded, since the destructor unmaps exactly what regions_ lists.
  regions_.push_back(Region{start, size});
  reserved_ += size;
  next_ = start + bytes;
  end_ = start + size;
  return start;
}

// Returned blocks form one linked list per size, threaded through their own first bytes. A 20-byte
// block is rounded to 24 and goes on recycled_[3]. Blocks above kRecycledMax stay unused until
// their region goes.
void Storage::recycle(void* block, std::size_t bytes) noexcept {
  bytes = (bytes + 7) & ~std::size_t{7};
  if (block == nullptr || bytes < sizeof(void*) || bytes > kRecycledMax) return;
  auto* p = static_cast<char*>(block);
  bool ours = false;
  // The block may come from another Storage than this one. Listing it here would leave a dangling
  // pointer once that storage is unmapped.
  for (const Region& r : regions_) {
    char* base = static_cast<char*>(r.base);
    if (p >= base && p + bytes <= base + r.size) {
      ours = true;
      break;
    }
  }
  if (!ours) return;
  void*& head = recycled_[bytes >> 3];
  std::memcpy(block, &head, sizeof head);
  head = block;
}

// Stops at the first kept object that reports damage; later ones are not asked.
std::optional<Error> Storage::damage() const {
  for (const auto& kept : kept_) {
    if (auto error = kept->damage()) return error;
  }
  return std::nullopt;
}

// Scopes nest: each remembers the one it replaced, so they must end in reverse order, on the
// thread that opened them.
StorageScope::StorageScope(Storage& storage) noexcept : previous_(current) { current = &storage; }

StorageScope::~StorageScope() { current = previous_; }

Storage* current_storage() noexcept { return current; }

// ---- keys ---------------------------------------------------------------------

void Key::assign(std::string_view text) {
  // The last byte tells the forms apart: an inline key stores kInline minus its length there, a
  // longer one a mark. The zero fill gives equal inline keys equal bytes. Nothing held before is
  // freed, so assign is for a key that owns nothing.
  if (text.size() <= kInline) {
    std::memset(raw_, 0, sizeof raw_);
    bytes::copy(reinterpret_cast<char*>(raw_), text.data(), text.size());
    raw_[15] = static_cast<unsigned char>(kInline - text.size());
    return;
  }
  if (Storage* s = current) {
    auto* p = static_cast<char*>(s->allocate(text.size()));
    std::memcpy(p, text.data(), text.size());
    set_out_of_line(p, text.size(), kSharedMark);
    return;
  }
  char* p = new char[text.size()];
  std::memcpy(p, text.data(), text.size());
  set_out_of_line(p, text.size(), kHeapMark);
}

Key::Key(const Key& other) {
  // Inline bytes can be copied outright, and so can a pointer to shared text while a scope is
  // open. With no scope, long text is copied to the heap, so that the new key does not depend on a
  // storage that may go first.
  if (other.raw_[15] < kSharedMark || (other.raw_[15] == kSharedMark && current != nullptr)) {
    std::memcpy(raw_, other.raw_, sizeof raw_);
  } else {
    assign(other.view());
  }
}

// Long text is borrowed, not copied: its bytes must outlive the key and whatever copies share it.
Key Key::shared(std::string_view text) {
  Key k;
  if (text.size() <= kInline) {
    k.assign(text);
  } else {
    k.set_out_of_line(text.data(), text.size(), kSharedMark);
  }
  return k;
}

// ---- values -------------------------------------------------------------------

Value Value::boolean(bool b) noexcept {
  Value v;
  v.set_tag(Kind::Bool);
  // The whole payload word is cleared, so that the seven bytes beside the flag are defined too.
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
  // Whatever fits a signed integer takes the Int form, so that 5 is one value however it was made;
  // equality compares forms first. UInt starts at 9223372036854775808.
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
  // Inline text keeps its length in byte 1 and its bytes from byte 2. Longer text is copied to a
  // block, and kSharedBit marks a block in storage, which the value must not free.
  if (text.size() <= kInlineMax) {
    set_tag(kind, kInlineBit);
    raw_[1] = static_cast<unsigned char>(text.size());
    if (!text.empty()) std::memcpy(raw_ + 2, text.data(), text.size());
    return;
  }
  bool in_storage;
  auto* p = static_cast<char*>(allocate_block(text.size(), in_storage));
  std::memcpy(p, text.data(), text.size());
  set_text(kind, p, text.size(), in_storage ? kSharedBit : 0);
}

// Unlike init_text, this points to long text instead of copying it, so nothing is allocated. The
// caller keeps the bytes alive for as long as the value or a copy sharing them is used.
Value Value::shared_string(std::string_view text) noexcept {
  Value v;
  if (text.size() <= kInlineMax) {
    v.set_tag(Kind::String, kInlineBit);
    v.raw_[1] = static_cast<unsigned char>(text.size());
    if (!text.empty()) std::memcpy(v.raw_ + 2, text.data(), text.size());
  } else {
    v.set_text(Kind::String, text.data(), text.size(), kSharedBit);
  }
  return v;
}

Value Value::array(Array elements) {
  Value v;
  if (Storage* s = current) {
    // The header in the storage is never destroyed, so the elements must
    // live there too.
    if (!elements.empty() && !(elements.capacity_ & Array::kInStorage)) {
      elements = Array::relocated(elements.data(), elements.size());
    }
    // The header goes into the storage by placement new, and kSharedBit marks it as not the
    // value's to delete.
    v.store(new (s->allocate(sizeof(Array))) Array(std::move(elements)));
    v.set_tag(Kind::Array, kSharedBit);
  } else {
    v.store(new Array(std::move(elements)));
    v.set_tag(Kind::Array);
  }
  return v;
}

Value Value::array() { return array(Array()); }

Value Value::object(Map members) {
  Value v;
  if (Storage* s = current) {
    if (!members.empty() && !(members.capacity_ & Map::kInStorage)) {
      Map moved;
      moved.reserve(members.size());
      // These keys are already distinct, so they skip the lookup that insert would do.
      // append_unique builds any index in the open storage as well.
      for (Map::Entry& e : members) moved.append_unique(std::move(e.key), std::move(e.value));
      members = std::move(moved);
    }
    v.store(new (s->allocate(sizeof(Map))) Map(std::move(members)));
    v.set_tag(Kind::Object, kSharedBit);
  } else {
    v.store(new Map(std::move(members)));
    v.set_tag(Kind::Object);
  }
  return v;
}

Value Value::object() { return object(Map()); }

Value::Value(const Value& other) {
  switch (other.kind()) {
    case Kind::String:
    case Kind::Datetime:
      // Text in storage is shared only while a scope is open; outside one it is copied to the
      // heap, so the copy can outlive the storage. Arrays and objects get a new header and new
      // elements either way.
      if ((other.raw_[0] & kInlineBit) || ((other.raw_[0] & kSharedBit) && current != nullptr)) {
        std::memcpy(raw_, other.raw_, sizeof raw_);
      } else {
        init_text(other.kind(), other.unchecked_string());
      }
      return;
    case Kind::Array:
      if (Storage* s = current) {
        store(new (s->allocate(sizeof(Array))) Array(other.unchecked_array()));
        set_tag(Kind::Array, kSharedBit);
      } else {
        store(new Array(other.unchecked_array()));
        set_tag(Kind::Array);
      }
      return;
    case Kind::Object:
      if (Storage* s = current) {
        store(new (s->allocate(sizeof(Map))) Map(other.unchecked_object()));
        set_tag(Kind::Object, kSharedBit);
      } else {
        store(new Map(other.unchecked_object()));
        set_tag(Kind::Object);
      }
      return;
    default:
      std::memcpy(raw_, other.raw_, sizeof raw_);
      return;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is complete before the old content goes, so a failed allocation leaves this value
    // as it was, and a value can be assigned from inside its own tree.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Frees without looking at kSharedBit, so only a value that owns its block may get here. Deleting
// an array or map destroys its children in turn, so the call depth follows the nesting.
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
    case Kind::Bool: return a.unchecked_bool() == b.unchecked_bool();
    case Kind::Number:
      // Forms must match, so the integer 1 and the float 1.0 differ.
      if (a.num_form() != b.num_form()) return false;
      if (a.num_form() == NumForm::Float) {
        double x = a.unchecked_float(), y = b.unchecked_float();
        // NaNs equal one another whatever their bits, while the bit comparison below keeps 0.0 and
        // -0.0 apart.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
      }
      // Serves Int as well: within one form, equal 64-bit patterns are equal numbers.
      return a.unchecked_uint() == b.unchecked_uint();
    case Kind::String:
    case Kind::Datetime: return a.unchecked_string() == b.unchecked_string();
    case Kind::Array: return a.unchecked_array() == b.unchecked_array();
    case Kind::Object: return a.unchecked_object() == b.unchecked_object();
  }
  return false;
}

// ---- arrays -------------------------------------------------------------------

Array::Array(std::size_t n) {
  if (n == 0) return;
  grow_to(n);
  std::memset(static_cast<void*>(data_), 0, n * sizeof(Value));  // all nulls
  size_ = static_cast<std::uint32_t>(n);
}

Array::Array(std::initializer_list<Value> values) {
  reserve(values.size());
  for (const Value& v : values) push_back(v);
}

Array::Array(std::vector<Value>&& values) {
  reserve(values.size());
  // The reserve above has made room for all the elements, so each is constructed in place without
  // a capacity check.
  for (Value& v : values) new (data_ + size_++) Value(std::move(v));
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
  }
  return *this;
}

// Takes `n` values over by their bytes, with no constructor run. Zeroing the source keeps a single
// owner for each heap block: the old values can still be destroyed, as nulls. The source block
// itself stays with the caller.
Array Array::relocated(Value* first, std::size_t n) {
  Array a;
  if (n == 0) return a;
  a.grow_to(n);
  std::memcpy(static_cast<void*>(a.data_), first, n * sizeof(Value));
  std::memset(static_cast<void*>(first), 0, n * sizeof(Value));  // nulls left behind
  a.size_ = static_cast<std::uint32_t>(n);
  return a;
}

// `n` must be at least size_ and leave the kInStorage bit clear, since capacity_ packs the count
// and that flag into 32 bits.
void Array::grow_to(std::size_t n) {
  bool in_storage;
  auto* fresh = static_cast<Value*>(allocate_block(n * sizeof(Value), in_storage));
  // Values move by their bytes: the old block is dropped without
  // destroying what it held.
  if (size_ > 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(Value));
  if (data_ != nullptr) give_back(data_, capacity() * sizeof(Value), capacity_ & kInStorage);
  data_ = fresh;
  capacity_ = static_cast<std::uint32_t>(n) | (in_storage ? kInStorage : 0);
}

void Array::release() noexcept {
  // Storage blocks are dropped as they are, with no destructor run on the elements. Resetting the
  // fields makes a second release do nothing.
  if (data_ != nullptr && !(capacity_ & kInStorage)) {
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

// Folding the high half onto the low lets both halves of the product count: 2^63 times 4 is 2^65,
// whose low half is 0 and high half 2, so the result is 2.
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) noexcept {
  Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// memcpy because `p` has no particular alignment. Bytes are read in the machine's own order, which
// does not matter for a hash kept within the process.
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
  // GRND_NONBLOCK makes the call fail rather than wait for the kernel, and a short read counts as
  // failure too, so no word is left unset.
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
  // The step is odd, so `state` passes through all 2^64 values before one repeats, and each word
  // comes from a different state.
  auto next = [&state] {
    state += 0x9E3779B97F4A7C15ull;
    return fold_multiply(state, state ^ 0xD6E8FEB86659FD93ull);
  };
  for (std::uint64_t& w : secret.words) w = next();
  for (std::uint64_t& w : secret.by_length) w = next();
  return secret;
}

const HashSecret& hash_secret() noexcept {
  // Drawn on first use, once even if several threads arrive together, and fixed from then on: an
  // index can be searched only with the secret it was built with.
  static const HashSecret secret = make_secret();
  return secret;
}

[[gnu::noinline]] std::uint64_t hash_long_key(const char* p, std::size_t n, const HashSecret& secret) noexcept {
  // 16-byte blocks chained through the running value, the last block read
  // flush with the end (overlapping the one before); the length is mixed in
  // first so that the overlap cannot make two lengths agree.
  std::uint64_t h = fold_multiply(n ^ secret.words[1], secret.words[2]);
  // Needs `n` above 16. For 20 bytes the loop reads bytes 0 to 15 and the final step bytes 4 to
  // 19; for 32 the two blocks meet at byte 16 without overlapping.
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
  // `abcde` loads `abcd` and `bcde`; a 10-byte key loads bytes 0 to 7 and 2 to 9. Up to three
  // bytes, the picks are first, middle and last, which repeat in shorter keys: `ab` gives a, b, b.
  // An empty key differs only by its length word.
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

// ---- maps ---------------------------------------------------------------------

Map::Map(const Map& other) {
  reserve(other.size_);
  for (const Entry& e : other) new (entries_ + size_++) Entry{e.key, e.value};
  // The copy gets an index block of its own, since each map gives its index back on release.
  if (other.index_ != nullptr) rebuild_index();
}

// The kInStorage flag travels inside capacity_, and index_in_storage_ with the index, so the new
// owner gives each block back the right way. The source is left an empty map.
Map::Map(Map&& other) noexcept
    : entries_(std::exchange(other.entries_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      index_(std::exchange(other.index_, nullptr)),
      index_mask_(std::exchange(other.index_mask_, 0)),
      index_in_storage_(std::exchange(other.index_in_storage_, false)) {}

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
    index_in_storage_ = std::exchange(other.index_in_storage_, false);
  }
  return *this;
}

// The index stays valid across growth because it stores positions, not addresses. Pointers and
// references to entries do not.
void Map::grow_to(std::size_t n) {
  bool in_storage;
  auto* fresh = static_cast<Entry*>(allocate_block(n * sizeof(Entry), in_storage));
  // Entries move by their bytes, as values do.
  if (size_ > 0) std::memcpy(static_cast<void*>(fresh), entries_, size_ * sizeof(Entry));
  if (entries_ != nullptr) give_back(entries_, capacity() * sizeof(Entry), capacity_ & kInStorage);
  entries_ = fresh;
  capacity_ = static_cast<std::uint32_t>(n) | (in_storage ? kInStorage : 0);
}

void Map::release_index() noexcept {
  if (index_ != nullptr) {
    // The block size is worked out from the mask, so this must come before index_mask_ is reset.
    give_back(index_, (std::size_t{index_mask_} + 1) * sizeof(std::uint32_t), index_in_storage_);
  }
  index_ = nullptr;
  index_mask_ = 0;
}

void Map::release() noexcept {
  release_index();
  if (entries_ != nullptr && !(capacity_ & kInStorage)) {
    for (std::size_t i = 0; i < size_; ++i) entries_[i].~Entry();
    ::operator delete(entries_);
  }
  entries_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

// A slot holds an entry's position plus one, and 0 marks it free. Probing moves to the next slot
// and wraps: with 16 slots, 15 is followed by 0. It ends because the index is kept at most half
// full, so a free slot exists. index_ must not be null.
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
  for (const Entry& e : *this) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

Value* Map::find(std::string_view key) noexcept {
  return const_cast<Value*>(static_cast<const Map*>(this)->find(key));
}

Value* Map::find_key(const Key& key) noexcept {
  if (index_ != nullptr) return find(key.view());
  for (Entry& e : *this) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

void Map::allocate_index(std::size_t entries) {
  release_index();
  // A power of two lets a mask stand in for the modulo, and doubling the entries keeps half the
  // slots free: 8 entries get 16 slots, 9 get 32.
  std::size_t capacity = 16;
  while (capacity < entries * 2) capacity *= 2;
  index_ = static_cast<std::uint32_t*>(allocate_block(capacity * sizeof(std::uint32_t), index_in_storage_));
  std::memset(index_, 0, capacity * sizeof(std::uint32_t));
  index_mask_ = static_cast<std::uint32_t>(capacity - 1);
}

void Map::rebuild_index() {
  allocate_index(size_);
  for (std::uint32_t i = 0; i < size_; ++i) index_insert(i);
}

// Stops at the first key met twice and leaves the index half filled, so after false the caller
// must drop or rebuild it.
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

// Large maps find repeats while building the index they need anyway. Small ones compare pairs,
// where differing fingerprints save the full comparison; equal ones are only a hint, so the keys
// are compared as well.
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
  // Refilling through insert keeps a repeated key at its first position with its last value: a=1,
  // b=2, a=3 becomes a=3, b=2. take_entries also drops a half-filled index.
  std::vector<Entry> all = std::move(*this).take_entries();
  reserve(all.size());
  for (Entry& e : all) insert(std::move(e.key), std::move(e.value));
}

Map Map::from_entries(std::vector<Entry> entries) {
  Map map;
  map.reserve(entries.size());
  // Entries go in unchecked and in order; repeats are looked for once, over the whole map.
  for (Entry& e : entries) new (map.entries_ + map.size_++) Entry{std::move(e.key), std::move(e.value)};
  if (map.has_repeats()) map.fold_repeats();
  return map;
}

// Takes parallel arrays, keys[i] going with values[i]. The caller keeps both blocks and may still
// destroy what they hold.
Map Map::relocated(Key* keys, Value* values, std::size_t n) {
  Map map;
  if (n == 0) return map;
  map.grow_to(n);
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
  return map;
}

// A key already present keeps its position, and only its value is replaced. The reference returned
// holds until the map next grows or releases its entries.
Value& Map::insert(Key key, Value value) {
  if (Value* existing = find_key(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return append_unique(std::move(key), std::move(value));
}

// The caller vouches that the key is new: a repeat would be stored twice. Both arguments are taken
// by value, so growth cannot pull them away even if they came from this map.
Value& Map::append_unique(Key key, Value value) {
  // From empty, capacity runs 4, 8, 16 and so on.
  if (size_ == capacity()) grow_to(size_ < 4 ? 4 : std::size_t{size_} * 2);
  new (entries_ + size_) Entry{std::move(key), std::move(value)};
  std::size_t n = ++size_;
  if (index_ != nullptr) {
    // With 16 slots, the ninth entry makes 18 > 16 and the index is rebuilt with 32. Until then
    // one new slot is enough.
    if (n * 2 > static_cast<std::size_t>(index_mask_) + 1) {
      rebuild_index();
    } else {
      index_insert(static_cast<std::uint32_t>(n - 1));
    }
  } else if (n > kLinearMax) {
    rebuild_index();
  }
  return entries_[n - 1].value;
}

std::vector<Map::Entry> Map::take_entries() && {
  std::vector<Entry> out;
  out.reserve(size_);
  // Moving leaves emptied entries behind, which release then discards together with the block and
  // the index.
  for (Entry& e : *this) out.push_back(Entry{std::move(e.key), std::move(e.value)});
  release();
  return out;
}

// Order counts: {a, b} and {b, a} are unequal though they hold the same members.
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
