// Where a byte of a text is, as a person reading the text counts: line and
// column for the readers' messages, and the bounds of the line for showing it.
#pragma once

#include <cstddef>
#include <string_view>

namespace plyx {

struct TextPosition {
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in characters
  // The line holding the byte, as offsets into the text: from its first
  // character to the `\n` that ends it, or to the end of the text. The `\r` of
  // a CRLF lies inside.
  std::size_t line_begin = 0;
  std::size_t line_end = 0;
  // The line goes on past line_end: it was looked for no further than
  // kLineLookAhead bytes after the offset.
  bool line_cut = false;
};

// How far after the offset the end of its line is looked for: enough to show
// the line around the offset, never the rest of a huge one-line text.
inline constexpr std::size_t kLineLookAhead = 4096;

// The position of byte `offset` of `text`; an offset past the end is taken
// as the end.
//
// A line ends at `\n` and nowhere else: the `\r` of a CRLF is the last
// character of the line it ends, and an offset on a `\n` is on the line that
// `\n` ends. A column counts every byte that is not a UTF-8 continuation byte,
// so a tab is one character and so is a multi-byte character. A byte order
// mark opening the text is no character: the first line starts after it (at
// the offset itself for an offset inside the mark).
//
// Walks the text up to the offset, and at most kLineLookAhead bytes after it:
// meant for a failure or a report, never for every value of a document.
TextPosition text_position(std::string_view text, std::size_t offset) noexcept;

}  // namespace plyx
