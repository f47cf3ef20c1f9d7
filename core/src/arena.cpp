/*
 * Hands out memory for trees of values from regions that are released together, so the values
 * inside need no freeing of their own. allocate_slow opens a region and allocate_large makes a
 * mapping for one block; recycle threads outgrown blocks onto lists by size, or unmaps a large
 * one. The value builders put container headers, elements and long text in that memory and mark
 * them as borrowed, while copy and adopt bring in trees held elsewhere. What the arena handed out
 * must not be used after it is destroyed.
 */
#include "arena.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "mapped.hpp"
#include "memory.hpp"
#include "origin.hpp"
#include "tree.hpp"

namespace plyx {

// A key that owns its bytes is copied into this arena. An inline or borrowed key is copied bit for
// bit, so a borrowed one still points at the original text, which must outlive the copy.
Key Arena::copy(const Key& key) {
  if (key.owns_memory()) return this->key(key.view());
  Key k;
  std::memcpy(k.raw_, key.raw_, sizeof k.raw_);
  return k;
}

namespace {

// Regions start small, so that a small run takes little, and double up to a
// size where one more system call per region no longer matters.
constexpr std::size_t kFirstRegion = std::size_t{64} << 10;
constexpr std::size_t kLargestRegion = std::size_t{64} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

Arena::Arena() = default;

void Arena::keep_origins() {
  if (origins_ == nullptr) origins_ = std::make_unique<OriginLog>();
}

Arena::~Arena() {
  // Kept objects go first, while the regions are still there, so a destructor that looks into
  // arena memory finds it.
  kept_.clear();
  for (const Region& r : large_) ::munmap(r.base, r.size);
  for (const Region& r : regions_) {
    // The sanitizer's record of what was poisoned outlives an unmapping, and
    // a later mapping at the same addresses would inherit it.
    unpoison(r.base, r.size);
    if (r.mapped) {
      ::munmap(r.base, r.size);
    } else {
      std::free(r.base);
    }
  }
}

void* Arena::allocate_slow(std::size_t bytes) {
  // Each region doubles the last: 64 KiB, 128 KiB and so on, capped at 64 MiB. A request that does
  // not fit raises the size to itself rounded up to whole 4096-byte pages, so 5000 bytes count as
  // 8192. With ordinary requests the seventh region, of 4 MiB, is the first to be mapped.
  std::size_t size = regions_.empty() ? kFirstRegion : std::min(regions_.back().size * 2, kLargestRegion);
  size = std::max(size, (bytes + 4095) & ~std::size_t{4095});
  // Big regions start on a huge-page boundary, so that all of them can be
  // backed by huge pages: one fault per 2 MiB instead of 512.
  bool huge = size >= 2 * kHugePage;
  if (!huge) {
    // Small regions come from the heap: a mapping of its own would cost a
    // system call to make and one to unmap, and in a process with threads
    // (a Python or Node program) the unmapping flushes the other cores'
    // address caches, which was most of the time of a small merge there.
    void* base = std::malloc(size);
    if (base == nullptr) throw std::bad_alloc();
    regions_.push_back(Region{base, size, false});
    reserved_ += size;
    // What was left of the previous region is given up here: next_ and end_ describe one region at
    // a time.
    next_ = static_cast<char*>(base) + bytes;
    end_ = static_cast<char*>(base) + size;
    return base;
  }
  size = (size + kHugePage - 1) & ~(kHugePage - 1);
  // One huge page more than needed is mapped, so an aligned start must lie inside; the ends are
  // then unmapped. If the mapping begins 4 KiB past a 2 MiB boundary, 2 MiB less 4 KiB goes from
  // the front and 4 KiB from the back. The region recorded is the trimmed one, which the
  // destructor unmaps.
  std::size_t mapped = size + kHugePage;
  void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(base);
  {
    auto address = reinterpret_cast<std::uintptr_t>(base);
    char* aligned = start + (((address + kHugePage - 1) & ~(kHugePage - 1)) - address);
    if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    char* tail = aligned + size;
    std::size_t tail_size = static_cast<std::size_t>(start + mapped - tail);
    if (tail_size > 0) ::munmap(tail, tail_size);
    start = aligned;
    advise_huge_pages(start, size);
  }
  regions_.push_back(Region{start, size, true});
  reserved_ += size;
  next_ = start + bytes;
  end_ = start + size;
  return start;
}

void* Arena::allocate_large(std::size_t bytes) {
  std::size_t size = (bytes + 4095) & ~std::size_t{4095};
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  if (size >= 2 * kHugePage) advise_huge_pages(base, size);
  large_.push_back(Region{base, size, true});
  reserved_ += size;
  return base;
}

void Arena::recycle(void* block, std::size_t bytes) noexcept {
  // Rounding to 8 turns 13 bytes into 16, which is list 2 of recycled_. The caller must pass the
  // size the block was allocated with, since that alone picks the list or the large path.
  bytes = (bytes + 7) & ~std::size_t{7};
  if (bytes >= kLargeBlock) {
    // Newest first: the block given back is most often the one just outgrown.
    for (auto it = large_.rbegin(); it != large_.rend(); ++it) {
      if (it->base == block) {
        ::munmap(it->base, it->size);
        reserved_ -= it->size;
        // A reverse iterator's base() is one element past it, so the next one's base() is the
        // element itself.
        large_.erase(std::next(it).base());
        return;
      }
    }
    return;
  }
  if (block == nullptr || bytes < sizeof(void*) || bytes > kRecycledMax) return;
  auto* p = static_cast<char*>(block);
  bool ours = false;
  // Only memory inside a region may join a list; a block from elsewhere is ignored and stays its
  // owner's to free.
  for (const Region& r : regions_) {
    char* base = static_cast<char*>(r.base);
    if (p >= base && p + bytes <= base + r.size) {
      ours = true;
      break;
    }
  }
  if (!ours) return;
  void*& head = recycled_[bytes >> 3];
  // The link to the next free block is stored in the block itself, which is why blocks smaller
  // than a pointer were turned away. Poisoning comes last, because this write needs the bytes
  // accessible.
  std::memcpy(block, &head, sizeof head);
  head = block;
  poison(block, bytes);
}


namespace {

class KeptText final : public Arena::Kept {
 public:
  explicit KeptText(std::string kept) : text(std::move(kept)) {}
  std::string text;
};

}  // namespace

// The string moves into a heap object before its view is taken: a short std::string keeps its
// characters inside itself, so a view of the parameter would dangle.
std::string_view Arena::keep_text(std::string text) { return keep(std::make_unique<KeptText>(std::move(text)))->text; }

bool Arena::faulted() const noexcept {
  // The process-wide flag is tested first, so the usual case never walks the kept objects.
  if (!mapped_file_faulted()) [[likely]] return false;
  for (const auto& kept : kept_) {
    if (kept->faulted()) return true;
  }
  return false;
}

std::optional<Error> Arena::damage() const {
  for (const auto& kept : kept_) {
    if (auto error = kept->damage()) return error;
  }
  return std::nullopt;
}

// ---- values -------------------------------------------------------------------

Value Arena::text_value(Kind kind, std::string_view text) {
  Value v;
  if (v.set_inline_text(kind, text)) return v;
  auto* p = static_cast<char*>(allocate(text.size()));
  std::memcpy(p, text.data(), text.size());
  v.set_text(kind, p, text.size(), Value::kBorrowedBit);
  return v;
}

Value Arena::shared_string(std::string_view text) noexcept {
  Value v;
  // Long text is not copied: the caller's bytes must outlive the value.
  if (!v.set_inline_text(Kind::String, text)) v.set_text(Kind::String, text.data(), text.size(), Value::kBorrowedBit);
  return v;
}

Key Arena::key(std::string_view text) {
  Key k;
  if (k.assign_inline(text)) return k;
  auto* p = static_cast<char*>(allocate(text.size()));
  std::memcpy(p, text.data(), text.size());
  k.set_out_of_line(p, text.size(), Key::kBorrowedMark);
  return k;
}

Key Arena::shared_key(std::string_view text) {
  Key k;
  if (!k.assign_inline(text)) k.set_out_of_line(text.data(), text.size(), Key::kBorrowedMark);
  return k;
}

Value Arena::array(std::size_t capacity) {
  auto* header = new (allocate(sizeof(Array))) Array();
  // The arena is set before the first growth, so that the elements can come from it too.
  header->arena_ = this;
  if (capacity > 0) header->grow_to(capacity);
  Value v;
  v.store(header);
  v.set_tag(Kind::Array, Value::kBorrowedBit);
  return v;
}

Value Arena::object(std::size_t capacity) {
  auto* header = new (allocate(sizeof(Map))) Map();
  header->arena_ = this;
  if (capacity > 0) header->grow_to(capacity);
  Value v;
  v.store(header);
  v.set_tag(Kind::Object, Value::kBorrowedBit);
  return v;
}

Value Arena::nulls(std::size_t n) {
  Value v = array(n);
  Array& a = v.unchecked_array();
  if (n > 0) std::memset(static_cast<void*>(a.data_), 0, n * sizeof(Value));  // all nulls
  a.size_ = static_cast<std::uint32_t>(n);
  return v;
}

Value Arena::array(Array&& elements) {
  // Storage already in this arena only changes headers. Otherwise each element is adopted in turn,
  // and those that own heap memory are copied.
  if (elements.arena_ == this) {
    Value v = array();
    v.unchecked_array() = std::move(elements);
    return v;
  }
  Value v = array(elements.size());
  Array& a = v.unchecked_array();
  for (Value& e : elements) new (a.data_ + a.size_++) Value(adopt(std::move(e)));
  return v;
}

Value Arena::object(Map&& members) {
  if (members.arena_ == this) {
    Value v = object();
    v.unchecked_object() = std::move(members);
    return v;
  }
  Value v = object(members.size());
  Map& m = v.unchecked_object();
  for (Map::Entry& e : entries(members)) TreeAccess::append_unique(m, std::move(e.key), std::move(e.value));
  return v;
}

Value Arena::relocated_array(Value* first, std::size_t n, const Mark* marks) {
  Value v = array(n);
  Array& a = v.unchecked_array();
  if (n == 0) return v;
  std::memcpy(static_cast<void*>(a.data_), first, n * sizeof(Value));
  std::memset(static_cast<void*>(first), 0, n * sizeof(Value));  // nulls left behind
  if (Mark* kept = TreeAccess::marks(a); kept != nullptr && marks != nullptr) {
    std::memcpy(static_cast<void*>(kept), marks, n * sizeof(Mark));
  }
  a.size_ = static_cast<std::uint32_t>(n);
  return v;
}

Value Arena::relocated_object(Key* keys, Value* values, std::size_t n, const Mark* marks) {
  Value v = object(n);
  Map& map = v.unchecked_object();
  if (n == 0) return v;
  if (Mark* kept = TreeAccess::marks(map); kept != nullptr && marks != nullptr) {
    std::memcpy(static_cast<void*>(kept), marks, n * sizeof(Mark));
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(static_cast<void*>(&map.entries_[i].key), &keys[i], sizeof(Key));
    std::memcpy(static_cast<void*>(&map.entries_[i].value), &values[i], sizeof(Value));
  }
  // What is left behind must destroy as nothing: an all-zero key is an
  // inline one, an all-zero value a null.
  std::memset(static_cast<void*>(keys), 0, n * sizeof(Key));
  std::memset(static_cast<void*>(values), 0, n * sizeof(Value));
  map.size_ = static_cast<std::uint32_t>(n);
  // Folding needs the entries in place and size_ set, so repeated keys are dealt with last.
  if (map.has_repeats()) map.fold_repeats();
  return v;
}

namespace {

void copy_marks(const Mark* from, Mark* to, std::size_t n, const Mark* mark) {
  if (to == nullptr || n == 0) return;
  if (mark != nullptr) {
    std::fill(to, to + n, *mark);
  } else if (from != nullptr) {
    std::memcpy(static_cast<void*>(to), from, n * sizeof(Mark));
  }
}

}  // namespace

Value Arena::copy(const Value& value, const Mark* mark) {
  Value v;
  // Containers are rebuilt all the way down, whoever holds them, while borrowed text is shared.
  // Capacity is reserved up front, so the loops can construct straight into the storage. With
  // `mark` given, every element gets that mark instead of its source's.
  switch (value.kind()) {
    case Kind::String:
    case Kind::Datetime:
      if (value.owns_memory()) return text_value(value.kind(), value.unchecked_string());
      break;  // inline or borrowed: the bytes are the copy
    case Kind::Array: {
      const Array& in = value.unchecked_array();
      v = array(in.size());
      Array& out = v.unchecked_array();
      for (const Value& e : in) new (out.data_ + out.size_++) Value(copy(e, mark));
      copy_marks(TreeAccess::marks(in), TreeAccess::marks(out), in.size(), mark);
      return v;
    }
    case Kind::Object: {
      const Map& in = value.unchecked_object();
      v = object(in.size());
      Map& out = v.unchecked_object();
      for (const Map::Entry& e : entries(in)) {
        Map::Entry* to = out.entries_ + out.size_++;
        new (&to->key) Key(copy(e.key));
        new (&to->value) Value(copy(e.value, mark));
      }
      // Entries were written directly, past the map's own insertion, so a map above the linear
      // limit has no index until this call.
      if (out.size_ > Map::kLinearMax) out.rebuild_index();
      copy_marks(TreeAccess::marks(in), TreeAccess::marks(out), in.size(), mark);
      return v;
    }
    default: break;
  }
  std::memcpy(v.raw_, value.raw_, sizeof v.raw_);
  return v;
}

Value Arena::adopt(Value value) {
  if (!value.owns_memory()) return value;
  return copy(value);
}

}  // namespace plyx
