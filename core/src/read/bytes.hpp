// Scanning text sixteen bytes at a time for the few bytes that stop a copy.
// GCC's vector extensions compile to SSE2 on x86-64 (and NEON elsewhere):
// each test is one compare of all sixteen bytes. The tail shorter than that
// goes eight bytes at a time, in a 64-bit word.
//
// The library's byte tricks assume a little-endian machine, and this header,
// which each of them includes, asserts it: the scans here and in the JSON
// reader and writer take the lowest set bit of a loaded word for its first
// byte, and Key (tree/members.hpp) and Value (tree/layout.hpp) keep a
// length in the low seven bytes of a word.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "plyx reads words of text and packed lengths in little-endian byte order");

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

// A word loaded from text holds eight byte lanes, the first byte in the
// lowest. A test flags each lane that passes by its high bit, in a mask of
// kHighs; a lane above one that passes may be flagged too (the borrow spills
// upwards), so only the lowest flag is sure.
inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The lanes of `w` equal to `c`.
constexpr std::uint64_t equal_to(std::uint64_t w, unsigned char c) noexcept {
  std::uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// The lanes of `w` below `c`, which is at most 0x80.
constexpr std::uint64_t below(std::uint64_t w, unsigned char c) noexcept {
  return (w - kOnes * c) & ~w & kHighs;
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
