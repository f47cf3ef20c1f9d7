#include "read/bytes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <random>

namespace plyx::bytes {
namespace {

// The lane a scan stops at: the lowest flagged one, or 8 when none is.
unsigned stop(std::uint64_t hits) { return static_cast<unsigned>(std::countr_zero(hits)) / 8; }

template <class Pass>
unsigned first_passing(std::uint64_t w, Pass pass) {
  for (unsigned lane = 0; lane < 8; ++lane) {
    if (pass(static_cast<unsigned char>(w >> (8 * lane)))) return lane;
  }
  return 8;
}

// Lanes are drawn from the values either side of the ones tested for, so that
// borrows run between lanes in every way: the scans rely on the lowest flag
// being true whatever happens above it.
TEST(Bytes, WordTestsFlagTheFirstLaneThatPasses) {
  const unsigned char values[] = {0x00, 0x01, 0x1F, 0x20, 0x21, '!', '"', '#',
                                  '[',  '\\', ']',  0x7F, 0x80, 0x81, 0xFE, 0xFF};
  const unsigned char equal_cases[] = {'"', '\\', 0x00, 0xFF};
  const unsigned char below_cases[] = {0x01, 0x20, 0x80};
  std::mt19937_64 random(20240601);
  for (int n = 0; n < 200000; ++n) {
    std::uint64_t w = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      w |= std::uint64_t{values[random() % std::size(values)]} << (8 * lane);
    }
    SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << w);
    for (unsigned char c : equal_cases) {
      std::uint64_t hits = equal_to(w, c);
      ASSERT_EQ(hits & ~kHighs, 0u);
      ASSERT_EQ(stop(hits), first_passing(w, [c](unsigned char b) { return b == c; })) << "equal to " << +c;
    }
    for (unsigned char c : below_cases) {
      std::uint64_t hits = below(w, c);
      ASSERT_EQ(hits & ~kHighs, 0u);
      ASSERT_EQ(stop(hits), first_passing(w, [c](unsigned char b) { return b < c; })) << "below " << +c;
    }
  }
}

}  // namespace
}  // namespace plyx::bytes
