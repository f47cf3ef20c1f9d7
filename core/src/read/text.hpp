// Text checks of the library's own: where UTF-8 goes wrong (loading checks
// every layer with it) and ASCII case folding. plyx/utf8.hpp has the checks
// a caller may use too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "plyx/utf8.hpp"

namespace plyx::utf8 {

// Index of the first byte that starts an invalid sequence (overlong forms,
// surrogates and code points above U+10FFFF are invalid), or text.size().
std::size_t first_invalid(std::string_view text) noexcept;

}  // namespace plyx::utf8

namespace plyx {

// Equal when ASCII letters are folded to lower case; other bytes must match.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;

}  // namespace plyx
