// Scanning text sixteen bytes at a time for the few bytes that stop a copy.
// GCC's vector extensions compile to SSE2 on x86-64 (and NEON elsewhere):
// each test is one compare of all sixteen bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plyx::bytes {

using Block = unsigned char __attribute__((vector_size(16)));

inline Block load(const char* p) noexcept {
  Block b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

// The index of the first flagged byte of `hits` (each byte all ones or all
// zeros), or 16 when none is.
inline unsigned first(Block hits) noexcept {
  std::uint64_t half[2];
  std::memcpy(half, &hits, sizeof half);
  if (half[0] != 0) return static_cast<unsigned>(std::countr_zero(half[0])) >> 3;
  if (half[1] != 0) return 8 + (static_cast<unsigned>(std::countr_zero(half[1])) >> 3);
  return 16;
}

// Copies `n` bytes with a few overlapping word moves instead of a call:
// most of what the writers copy is a short key or string.
inline void copy(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 16) {
    if (n > 32) {
      std::memcpy(to, from, n);
      return;
    }
    Block a = load(from), b = load(from + n - 16);
    std::memcpy(to, &a, 16);
    std::memcpy(to + n - 16, &b, 16);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace plyx::bytes
