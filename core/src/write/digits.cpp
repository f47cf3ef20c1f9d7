#include "write/digits.hpp"

#include <charconv>
#include <cmath>

namespace plyx {

ShortestDigits shortest_digits(double value) noexcept {
  ShortestDigits d;
  d.negative = std::signbit(value);
  // Scientific to_chars gives the shortest round-trip digits and where the
  // point goes, "-1.5e-05"; the layout is then the caller's.
  char sci[32];
  const char* end = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
  const char* q = sci;
  d.digits[d.count++] = *q++;
  if (*q == '.') {
    for (++q; *q != 'e'; ++q) d.digits[d.count++] = *q;
  }
  ++q;  // 'e'
  bool negative_exponent = *q++ == '-';
  int e = 0;
  for (; q != end; ++q) e = e * 10 + (*q - '0');
  d.exponent = negative_exponent ? -e : e;
  return d;
}

}  // namespace plyx
