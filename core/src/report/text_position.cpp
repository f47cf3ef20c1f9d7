/*
 * Turns a byte offset into a line, a column and the bounds of the line, by searching back and then
 * a limited way ahead.
 */
#include "report/text_position.hpp"

#include <algorithm>

namespace plyx {

TextPosition text_position(std::string_view text, std::size_t offset) noexcept {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  offset = std::min(offset, text.size());
  TextPosition at;
  // The search starts one byte before the offset, so a `\n` at the offset still ends its own line;
  // at offset 0 that subtraction would wrap.
  std::size_t newline = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  if (newline == std::string_view::npos) {
    at.line_begin = text.starts_with(kByteOrderMark) ? std::min(offset, kByteOrderMark.size()) : 0;
  } else {
    at.line_begin = newline + 1;
    std::string_view before = text.substr(0, at.line_begin);
    at.line += static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  }
  std::string_view ahead = text.substr(offset, kLineLookAhead);
  std::size_t newline_ahead = ahead.find('\n');
  at.line_end = newline_ahead == std::string_view::npos ? offset + ahead.size() : offset + newline_ahead;
  at.line_cut = newline_ahead == std::string_view::npos && at.line_end < text.size();
  // Cut where a character starts.
  while (at.line_cut && at.line_end > offset && (static_cast<unsigned char>(text[at.line_end]) & 0xC0) == 0x80) {
    --at.line_end;
  }
  for (std::size_t i = at.line_begin; i < offset; ++i) {
    at.column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return at;
}

}  // namespace plyx
