#include "tree/arena.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "layers/mapped.hpp"
#include "tree/memory.hpp"

namespace plyx {

namespace {

// Regions start small, so that a small run takes little, and double up to a
// size where one more system call per region no longer matters.
constexpr std::size_t kFirstRegion = std::size_t{64} << 10;
constexpr std::size_t kLargestRegion = std::size_t{64} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

Arena::Arena() = default;

Arena::~Arena() {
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
    next_ = static_cast<char*>(base) + bytes;
    end_ = static_cast<char*>(base) + size;
    return base;
  }
  size = (size + kHugePage - 1) & ~(kHugePage - 1);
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
  bytes = (bytes + 7) & ~std::size_t{7};
  if (bytes >= kLargeBlock) {
    // Newest first: the block given back is most often the one just outgrown.
    for (auto it = large_.rbegin(); it != large_.rend(); ++it) {
      if (it->base == block) {
        ::munmap(it->base, it->size);
        reserved_ -= it->size;
        large_.erase(std::next(it).base());
        return;
      }
    }
    return;
  }
  if (block == nullptr || bytes < sizeof(void*) || bytes > kRecycledMax) return;
  auto* p = static_cast<char*>(block);
  bool ours = false;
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
  poison(block, bytes);
}


namespace {

class KeptText final : public Arena::Kept {
 public:
  explicit KeptText(std::string kept) : text(std::move(kept)) {}
  std::string text;
};

}  // namespace

std::string_view Arena::keep_text(std::string text) { return keep(std::make_unique<KeptText>(std::move(text)))->text; }

bool Arena::faulted() const noexcept {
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

}  // namespace plyx
