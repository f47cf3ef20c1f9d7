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

// The first and the last sizeof(Word) of `n` bytes, which together cover
// them all when sizeof(Word) <= n <= 2 * sizeof(Word).
template <class Word>
inline void copy_ends(char* to, const char* from, std::size_t n) noexcept {
  Word a, b;
  std::memcpy(&a, from, sizeof a);
  std::memcpy(&b, from + n - sizeof b, sizeof b);
  std::memcpy(to, &a, sizeof a);
  std::memcpy(to + n - sizeof b, &b, sizeof b);
}

// Copies `n` bytes with a few overlapping word moves instead of a call:
// most of what the writers copy is a short key or string.
inline void copy(char* to, const char* from, std::size_t n) noexcept {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    copy_ends<Block>(to, from, n);
  } else if (n >= 8) {
    copy_ends<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_ends<std::uint32_t>(to, from, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace plyx::bytes
