// The shortest decimal digits of a double, for the writers and for
// interpolation, each of which lays them out by its own rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace plyx {

// A finite double as sign, digits and the power of ten of the first digit:
// 1.5e-5 is {false, "15", -5}; 0.0 is {false, "0", 0}. The digits are the
// fewest that read back as the same double, without leading or trailing
// zeros (but the one "0" of zero).
struct ShortestDigits {
  bool negative = false;
  char digits[17] = {};
  std::size_t count = 0;
  int exponent = 0;

  std::string_view text() const noexcept { return {digits, count}; }
};

// Precondition: `value` is finite.
ShortestDigits shortest_digits(double value) noexcept;

}  // namespace plyx
