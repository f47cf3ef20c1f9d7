#include "interp/scan.hpp"

#include "check.hpp"
#include "targets.hpp"
#include "plyx/utf8.hpp"

namespace plyx::fuzz {

// Walks the pieces along the input: each must stand exactly for the input at
// its place (a Text run or Bad source is a view of it, a Ref is `${` + body +
// `}` around a view of it, and the `$` of an escape stands for `$$`), and
// together they must cover the input to its end. That is the concatenation
// property, with `$$` turning into `$` only outside references.
int scan(const std::uint8_t* data, std::size_t size) {
  using interp::Piece;
  using interp::Syntax;
  std::string_view text = as_text(data, size);
  std::vector<Piece> pieces = interp::scan(text);
  bool has_dollar = text.find('$') != std::string_view::npos;
  if (pieces.empty() == has_dollar) finding("scan's empty list does not match the absence of `$`", text);
  if (!has_dollar) return 0;

  auto is_view_at = [&](std::string_view piece, std::size_t at) { return piece.data() == text.data() + at; };
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    std::string_view rest = text.substr(at);
    switch (p.which) {
      case Piece::Case::Text:
        if (p.text == "$" && !is_view_at(p.text, at)) {
          if (!rest.starts_with("$$")) finding("an escape's `$` stands where the text holds no `$$`", text);
          at += 2;
          break;
        }
        if (p.text.empty() || !is_view_at(p.text, at)) finding("a Text piece is not the next run of the text", text);
        if (p.text.find("${") != std::string_view::npos || p.text.find("$$") != std::string_view::npos) {
          finding("a Text piece holds a reference or an escape", text);
        }
        at += p.text.size();
        break;
      case Piece::Case::Ref:
        if (!rest.starts_with("${") || !is_view_at(p.text, at + 2) || p.text.empty() ||
            rest.substr(2 + p.text.size(), 1) != "}" || p.text.find('}') != std::string_view::npos ||
            p.text.find("${") != std::string_view::npos) {
          finding("a Ref piece is not a `${...}` up to the first `}` at its place", text);
        }
        at += p.text.size() + 3;
        break;
      case Piece::Case::Bad: {
        if (!is_view_at(p.text, at) || !p.text.starts_with("${")) finding("a Bad piece is not the text at its place", text);
        const Syntax& e = p.error;
        bool sound = false;
        switch (e.which) {
          case Syntax::Case::Unterminated:
            sound = e.offset == at && p.text.size() == rest.size() && i + 1 == pieces.size() &&
                    rest.find('}') == std::string_view::npos;
            break;
          case Syntax::Case::EmptyRef: sound = p.text == "${}"; break;
          case Syntax::Case::Nested:
            sound = p.text.size() >= 4 && p.text.ends_with('}') &&
                    e.body == p.text.substr(2, p.text.size() - 3) &&
                    e.body.find("${") != std::string::npos && e.body.find('}') == std::string::npos;
            break;
          default: break;  // the scanner never finds the others
        }
        if (!sound) finding("a Bad piece does not match its error", text);
        // String values are UTF-8, and the message quotes the body.
        if (utf8::valid(text)) check_message("Syntax::message", e.message());
        at += p.text.size();
        break;
      }
    }
  }
  if (at != text.size()) finding("the pieces do not cover the whole text", text);

  bool whole = text.size() > 3 && text.starts_with("${") && text.ends_with('}') &&
               text.find('}') == text.size() - 1 && text.find("${", 1) == std::string_view::npos;
  bool single_ref = pieces.size() == 1 && pieces[0].which == Piece::Case::Ref;
  if (whole != single_ref) finding("a whole-string reference misjudged", text);
  return 0;
}

}  // namespace plyx::fuzz
