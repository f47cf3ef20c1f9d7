// UTF-8 validation: what loading checks every layer with, and what the
// program checks its arguments with.
#pragma once

#include <cstddef>
#include <string_view>

namespace plyx::utf8 {

// Index of the first byte that starts an invalid sequence (overlong forms,
// surrogates and code points above U+10FFFF are invalid), or text.size().
std::size_t first_invalid(std::string_view text) noexcept;

inline bool valid(std::string_view text) noexcept { return first_invalid(text) == text.size(); }

}  // namespace plyx::utf8
