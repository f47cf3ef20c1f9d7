#include "plyx/heap.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

#include "memory.hpp"

namespace plyx {

void prepare_heap(std::size_t text_bytes) {
  constexpr std::size_t kWorthIt = std::size_t{4} << 20;
  // glibc's defaults, and the most it lets blocks come from the heap.
  constexpr int kMmapThreshold = 128 << 10, kMmapThresholdMax = 32 << 20;
  if (text_bytes < kWorthIt) return;

  // A value tree takes about twice its text; mallopt takes an int.
  const std::size_t want = std::min<std::size_t>(text_bytes * 2, std::size_t{1} << 30);
  // Grow in stretches of that size and keep them: giving memory back and
  // taking it again would lose the huge pages.
  // (A sanitizer's allocator refuses the setting and so skips the rest.)
  if (::mallopt(M_TOP_PAD, static_cast<int>(want)) == 0) return;
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);

  // The free top of the heap ends at the break. If it is short, a block a
  // little larger than it makes the heap grow by the pad, now, and freeing
  // the block gives all of it back to the top. Blocks that large would
  // normally be mapped on their own, hence the threshold, put back after.
  std::size_t top = ::mallinfo2().keepcost;
  // At least a megabyte, so that no small free block elsewhere can serve it.
  const std::size_t probe_size = std::max(top + 4096, std::size_t{1} << 20);
  if (top < want && probe_size < static_cast<std::size_t>(kMmapThresholdMax)) {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThresholdMax);
    // Called through a volatile pointer, or the compiler drops the pair.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    std::free(allocate(probe_size));
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    top = ::mallinfo2().keepcost;
  }
  auto* end = static_cast<char*>(::sbrk(0));
  if (end == reinterpret_cast<char*>(-1) || top > reinterpret_cast<std::uintptr_t>(end)) return;
  advise_huge_pages(end - top, top);
}

}  // namespace plyx
