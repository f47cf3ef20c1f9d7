/*
 * Turns a byte offset into a line, a column and the bounds of that line, clamping offsets past the
 * end.
 */
#include "text_position.hpp"

#include <algorithm>

namespace plyx {

TextPosition text_position(std::string_view text, std::size_t offset) noexcept {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  offset = std::min(offset, text.size());
  TextPosition at;
  // Searching from offset - 1 keeps an offset that sits on a newline in the line it ends.
  std::size_t newline = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  if (newline == std::string_view::npos) {
    at.line_begin = text.starts_with(kByteOrderMark) ? std::min(offset, kByteOrderMark.size()) : 0;
  } else {
    at.line_begin = newline + 1;
    std::string_view before = text.substr(0, at.line_begin);
    at.line += static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  }
  at.line_end = std::min(text.find('\n', offset), text.size());
  for (std::size_t i = at.line_begin; i < offset; ++i) {
    // Continuation bytes add nothing, so a two-byte character moves the column by one.
    at.column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return at;
}

}  // namespace plyx
