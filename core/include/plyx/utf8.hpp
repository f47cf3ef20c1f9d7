// UTF-8 checks for text that comes from outside: file names, arguments,
// variables. Every document's strings are valid UTF-8 already; these are for
// the bytes around them, such as a file name that an error message shows.
#pragma once

#include <string>
#include <string_view>

namespace plyx::utf8 {

// Whether `text` is valid UTF-8: overlong forms, surrogates and code points
// above U+10FFFF are not.
bool valid(std::string_view text) noexcept;

// `bytes` with each byte that starts an invalid sequence replaced by U+FFFD
// (the rest kept as they are), so that text about them stays text. Valid
// text comes back unchanged.
std::string lossy(std::string_view bytes);

}  // namespace plyx::utf8
