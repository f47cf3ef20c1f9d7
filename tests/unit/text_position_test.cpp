/*
 * Pins down how text_position turns a byte offset into a line, a column and the bounds of the line
 * around it. Lines and columns count from 1 and columns count characters, while offsets and bounds
 * are bytes from the start of the text. One test runs a table of texts through it; the other
 * checks how far ahead it looks for the line's end and when it reports the line as cut.
 */
#include "report/text_position.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace plyx {
namespace {

struct Case {
  const char* what;
  std::string_view text;
  std::size_t offset;
  TextPosition expected;  // line, column, line_begin, line_end
};

// In "ab\r\ncd" the line feed is byte 3, so the first line spans bytes 0 to 3 with its CR inside,
// and the next begins at 4. Two two-byte characters before offset 4 give column 3, not 5.
TEST(TextPosition, LinesColumnsAndTheLineAround) {
  const Case cases[] = {
      {"empty text", "", 0, {1, 1, 0, 0}},
      {"first byte", "abc", 0, {1, 1, 0, 3}},
      {"first line", "abc\ndef", 2, {1, 3, 0, 3}},
      {"on a line feed: the line it ends", "abc\ndef", 3, {1, 4, 0, 3}},
      {"after a line feed", "abc\ndef", 4, {2, 1, 4, 7}},
      {"empty lines count", "a\n\n\nb", 4, {4, 1, 4, 5}},
      {"on the CR of a CRLF", "ab\r\ncd", 2, {1, 3, 0, 3}},
      {"on the LF of a CRLF: the CR is a character of the line", "ab\r\ncd", 3, {1, 4, 0, 3}},
      {"after a CRLF", "ab\r\ncd", 5, {2, 2, 4, 6}},
      {"a CR alone ends no line", "a\rb", 2, {1, 3, 0, 3}},
      {"a tab is one character", "\t\tx = 1", 2, {1, 3, 0, 7}},
      {"two-byte characters", "\xC3\xA9\xC3\xA9x", 4, {1, 3, 0, 5}},
      {"a four-byte character", "\xF0\x9F\x98\x80x", 4, {1, 2, 0, 5}},
      {"inside a character", "\xC3\xA9x", 1, {1, 2, 0, 3}},
      {"a byte that is not UTF-8 is a character", "\xFFx", 1, {1, 2, 0, 2}},
      {"a stray continuation byte is not", "\x80x", 1, {1, 1, 0, 2}},
      {"the very end", "a\nbc", 4, {2, 3, 2, 4}},
      {"the end after a final line feed", "a\n", 2, {2, 1, 2, 2}},
      {"past the end: the end", "a\nbc", 99, {2, 3, 2, 4}},
      {"a byte order mark is no character", "\xEF\xBB\xBFkey", 4, {1, 2, 3, 6}},
      {"just after the mark", "\xEF\xBB\xBFkey", 3, {1, 1, 3, 6}},
      {"on the mark", "\xEF\xBB\xBFkey", 0, {1, 1, 0, 6}},
      {"inside the mark", "\xEF\xBB\xBFkey", 2, {1, 1, 2, 6}},
      {"the mark belongs to the first line only", "\xEF\xBB\xBF" "a\nb", 5, {2, 1, 5, 6}},
      {"U+FEFF later on is a character", "a\xEF\xBB\xBF" "b", 4, {1, 3, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextPosition at = text_position(c.text, c.offset);
    EXPECT_EQ(at.line, c.expected.line);
    EXPECT_EQ(at.column, c.expected.column);
    EXPECT_EQ(at.line_begin, c.expected.line_begin);
    EXPECT_EQ(at.line_end, c.expected.line_end);
  }
}

TEST(TextPosition, TheLineIsLookedForNoFurtherThanShowingItNeeds) {
  // A one-line text of many megabytes (minified JSON): its end is not sought.
  std::string text = "ab" + std::string(1 << 20, 'x');
  TextPosition at = text_position(text, 1);
  // The look ahead starts at the offset asked about, here 1, not at the start of the line.
  EXPECT_EQ(at.line_end, 1 + kLineLookAhead);
  EXPECT_TRUE(at.line_cut);
  // Cut where a character starts.
  std::string wide = "a";
  while (wide.size() < 2 * kLineLookAhead) wide += "\xC3\xA9";
  at = text_position(wide, 0);
  // After the one-byte `a`, characters start at odd offsets. A cut at exactly kLineLookAhead would
  // split one, so the end moves back one byte.
  EXPECT_EQ(at.line_end, kLineLookAhead - 1);
  EXPECT_TRUE(at.line_cut);
  at = text_position("ab\ncd", 0);
  EXPECT_FALSE(at.line_cut);
  at = text_position(std::string(kLineLookAhead, 'x'), 0);  // the text ends where the look ends
  EXPECT_FALSE(at.line_cut);
}

}  // namespace
}  // namespace plyx
