/*
 * Cuts one string into literal text and `${...}` references, and words the message for each kind
 * of malformed reference. `scan` jumps from one `$` to the next while `lit` marks the start of the
 * literal run not yet emitted, so text is pushed only when `$$`, `${` or the end of the string
 * closes the run. A malformed piece does not stop the scan unless its `${` is never closed.
 */
#include "interp/scan.hpp"

#include <cstring>

namespace plyx::interp {

std::string Syntax::message() const {
  switch (which) {
    case Case::Unterminated: return "unterminated `${` at offset " + std::to_string(offset);
    case Case::EmptyRef: return "empty reference `${}`";
    case Case::Nested: return "nested `${` in `${" + body + "}`";
    case Case::EmptyEnvName: return "empty variable name in `${env:}`";
    case Case::EmptySegment: return "empty segment in reference `${" + body + "}`";
    case Case::BadIndex: return "malformed index in reference `${" + body + "}`";
  }
  return {};
}

namespace {

constexpr std::string_view kDollar = "$";

// `from` may equal the size, as after a closing `}` at the very end, and gives npos. The result
// counts from the start of `text`.
std::size_t find_byte(std::string_view text, std::size_t from, char byte) {
  if (from >= text.size()) return std::string_view::npos;
  const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

}  // namespace

std::vector<Piece> scan(std::string_view text) {
  std::vector<Piece> pieces;
  scan(text, pieces);
  return pieces;
}

void scan(std::string_view text, std::vector<Piece>& pieces) {
  std::size_t dollar = find_byte(text, 0, '$');
  if (dollar == std::string_view::npos) return;

  std::size_t lit = 0;
  auto flush_literal = [&](std::size_t end) {
    if (end > lit) pieces.push_back(Piece::literal(text.substr(lit, end - lit)));
  };

  for (; dollar != std::string_view::npos; dollar = find_byte(text, dollar, '$')) {
    std::size_t i = dollar;
    // A lone `$` (last byte, or not followed by `$` or `{`) stays in the
    // current literal run.
    if (i + 1 == text.size()) break;
    char next = text[i + 1];
    // `a$$b` gives `a`, `$`, `b`. Skipping both bytes keeps the second `$` from opening a
    // reference, so `$${x}` is plain text.
    if (next == '$') {
      flush_literal(i);
      pieces.push_back(Piece::literal(kDollar));
      lit = dollar = i + 2;
      continue;
    }
    if (next != '{') {
      dollar = i + 1;
      continue;
    }

    flush_literal(i);
    std::size_t close = find_byte(text, i + 2, '}');
    if (close == std::string_view::npos) {
      // Everything after an unclosed `${` belongs to it, so scanning stops.
      pieces.push_back(Piece::bad(Syntax{Syntax::Case::Unterminated, i, {}}, text.substr(i)));
      return;
    }
    // The first `}` ends the body, so `${a${b}}` has the body `a${b`, is reported as nested and
    // leaves the last `}` as literal text.
    std::string_view body = text.substr(i + 2, close - i - 2);
    std::string_view source = text.substr(i, close + 1 - i);
    if (body.empty()) {
      pieces.push_back(Piece::bad(Syntax{Syntax::Case::EmptyRef, 0, {}}, source));
    } else if (body.find("${") != std::string_view::npos) {
      pieces.push_back(Piece::bad(Syntax{Syntax::Case::Nested, 0, std::string(body)}, source));
    } else {
      pieces.push_back(Piece::ref(body));
    }
    lit = dollar = close + 1;
  }
  flush_literal(text.size());
}

}  // namespace plyx::interp
