// Small text checks shared by the library and the program: UTF-8 validation
// (loading checks every layer with it, the program its arguments) and ASCII
// case folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plyx::utf8 {

// Index of the first byte that starts an invalid sequence (overlong forms,
// surrogates and code points above U+10FFFF are invalid), or text.size().
std::size_t first_invalid(std::string_view text) noexcept;

inline bool valid(std::string_view text) noexcept { return first_invalid(text) == text.size(); }

// `bytes` with each byte that starts an invalid sequence replaced by U+FFFD,
// so that text about them (a message, a file's name in a report) stays text.
std::string lossy(std::string_view bytes);

}  // namespace plyx::utf8

namespace plyx {

// Equal when ASCII letters are folded to lower case; other bytes must match.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;

}  // namespace plyx
