// Splitting one string value into literal text and ${...} references.
//
// The only place that knows the surface syntax: `$$` is a literal `$`, `${`
// opens a reference that ends at the first `}`, any other `$` is plain text.
// What a reference body means (a key path, `env:NAME`) is the resolver's
// business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plyx::interp {

// A malformed reference. The scanner finds the first three cases; the
// resolver finds the other three while it reads a body.
struct Syntax {
  enum class Case : std::uint8_t {
    Unterminated,  // offset: bytes from the start of the string to the `$`
    EmptyRef,
    Nested,        // body
    EmptyEnvName,
    EmptySegment,  // body
    BadIndex,      // body
  };
  Case which = Case::EmptyRef;
  std::size_t offset = 0;
  std::string body;  // as written, without `${` and `}`

  // One line, e.g. "empty reference `${}`".
  std::string message() const;
  friend bool operator==(const Syntax&, const Syntax&) = default;
};

// One piece of a scanned string. Every view points into the scanned text,
// except the "$" that `$$` produces, which is a static string.
struct Piece {
  enum class Case : std::uint8_t { Text, Ref, Bad };
  Case which = Case::Text;
  // Text: the literal text. Ref: the body between `${` and `}` (never empty,
  // never containing `${`). Bad: the source, the exact text of the malformed
  // construct.
  std::string_view text;
  Syntax error;  // Bad only

  static Piece literal(std::string_view text) { return {Case::Text, text, {}}; }
  static Piece ref(std::string_view body) { return {Case::Ref, body, {}}; }
  static Piece bad(Syntax error, std::string_view source) {
    return {Case::Bad, source, std::move(error)};
  }
  friend bool operator==(const Piece&, const Piece&) = default;
};

// The pieces of `text` in order. The empty list means the text holds no `$`
// at all (and costs no allocation); otherwise there is at least one piece.
// Concatenating the Text pieces, `${` + body + `}` for each Ref and the
// source of each Bad gives the text back with every `$$` turned into `$`.
// The text is a whole-string reference exactly when the result is a single
// Ref.
std::vector<Piece> scan(std::string_view text);
// The same pieces appended to `out`, so that a caller scanning many strings
// can reuse one buffer.
void scan(std::string_view text, std::vector<Piece>& out);

}  // namespace plyx::interp
