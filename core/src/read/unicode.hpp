// What both readers need to turn escapes into text and to name characters in
// their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plyx::unicode {

// Appends the UTF-8 bytes of `code_point` (at most U+10FFFF, not a
// surrogate).
void append_utf8(std::string& out, std::uint32_t code_point);

// "U+0009", "U+FEFF", "U+1F600": four hexadecimal digits at least.
std::string name(std::uint32_t code_point);

}  // namespace plyx::unicode

namespace plyx::utf8 {

// Index of the first NUL byte or the first byte that starts an invalid
// sequence, whichever comes first, or text.size(): reading a layer stops at
// a NUL, and only the text before it must be UTF-8.
std::size_t first_invalid_or_nul(std::string_view text) noexcept;

}  // namespace plyx::utf8
