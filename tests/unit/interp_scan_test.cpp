/*
 * Checks how scan() splits a string at its `$` signs into literal text, references and malformed
 * references, and how Syntax words its errors. The table cases pass the pieces through describe()
 * and compare one readable line per input. The other scan tests check broader rules: the pieces
 * rebuild the text, their views point into the input, and a string that is just one reference
 * gives a single Ref. Bodies such as `a..b` or `env:` come back as ordinary references, so their
 * path syntax is not judged at this stage.
 */
#include "interp/scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plyx::interp {
namespace {

// A compact spelling of a piece list, so that a failing case shows both
// sides readably: T(text) R(body) B(case|source).
std::string describe(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) {
    // A space from the input shows inside the parentheses, as in T( ), so it cannot be taken for
    // this separator.
    if (!out.empty()) out += ' ';
    switch (p.which) {
      case Piece::Case::Text: out += "T(" + std::string(p.text) + ")"; break;
      case Piece::Case::Ref: out += "R(" + std::string(p.text) + ")"; break;
      case Piece::Case::Bad: out += "B(" + p.error.message() + "|" + std::string(p.text) + ")"; break;
    }
  }
  return out;
}

// `pieces` is the expected list in describe()'s spelling; an empty string stands for an empty
// list.
struct ScanCase {
  std::string input;
  std::string pieces;
};

// Test names must not depend on addresses inside the case.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, Pieces) {
  const ScanCase& c = GetParam();
  EXPECT_EQ(describe(scan(c.input)), c.pieces) << "input: " << c.input;
}

// Signs are paired from the left: in `$$${x}` the first two are an escape and the third opens a
// reference. A nested `${` is reported when a `}` follows; with none, as in `x${ ${y`, one
// unterminated piece takes the whole rest. Offsets count bytes, so the three-byte character before
// `${` gives offset 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanTest,
    ::testing::ValuesIn(std::vector<ScanCase>{
        // No `$` at all: the empty list.
        {"", ""},
        {"plain text", ""},
        {"}", ""},
        {"{x}", ""},
        // A `$` that starts nothing is literal.
        {"$", "T($)"},
        {"USD $5", "T(USD $5)"},
        {"a$", "T(a$)"},
        {"$a$b", "T($a$b)"},
        // Escapes, never merged with their neighbours.
        {"$$", "T($)"},
        {"a$$b", "T(a) T($) T(b)"},
        {"$$$", "T($) T($)"},
        {"$${x}", "T($) T({x})"},
        {"$$${x}", "T($) R(x)"},
        // References end at the first `}`.
        {"${a}", "R(a)"},
        {"${a}}", "R(a) T(})"},
        {"${a{b}", "R(a{b)"},
        {"${a$$b}", "R(a$$b)"},
        {"x ${a} y", "T(x ) R(a) T( y)"},
        {"${a}${b}", "R(a) R(b)"},
        {"${env:}", "R(env:)"},
        {"${a..b}", "R(a..b)"},
        {"${a[x]}", "R(a[x])"},
        // Malformed references.
        {"${", "B(unterminated `${` at offset 0|${)"},
        {"\xE2\x82\xAC${", "T(\xE2\x82\xAC) B(unterminated `${` at offset 3|${)"},
        {"a ${b} ${c", "T(a ) R(b) T( ) B(unterminated `${` at offset 7|${c)"},
        {"${a ${b} $$", "B(nested `${` in `${a ${b}`|${a ${b}) T( ) T($)"},
        {"x${ ${y", "T(x) B(unterminated `${` at offset 1|${ ${y)"},
        {"${}", "B(empty reference `${}`|${})"},
        {"x${}y", "T(x) B(empty reference `${}`|${}) T(y)"},
        {"${${}", "B(nested `${` in `${${}`|${${})"},
        {"${a${b}}", "B(nested `${` in `${a${b}`|${a${b}) T(})"},
    }));

// Rebuilding the text from its pieces gives the input back, with each `$$`
// (outside a reference) turned into `$`.
TEST(Scan, PiecesConcatenateToTheInput) {
  // Each input holds a `$`, since without one scan() returns no pieces and the rebuilt text would
  // be empty. In `${c $$ d` the `$$` stays doubled because it belongs to the unterminated piece's
  // source.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"USD $5", "USD $5"},
      {"a$$b", "a$b"},
      {"$$${x}", "$${x}"},
      {"${a$$b}", "${a$$b}"},
      {"pre ${a} mid ${} ${x${y} post", "pre ${a} mid ${} ${x${y} post"},
      {"a ${b} ${c $$ d", "a ${b} ${c $$ d"},
      {"\xE2\x82\xAC ${a}$$ \xF0\x9F\x98\x80 $", "\xE2\x82\xAC ${a}$ \xF0\x9F\x98\x80 $"},
      {"$$$$}{${{}}", "$$}{${{}}"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    std::string rebuilt;
    for (const Piece& p : scan(input)) {
      switch (p.which) {
        case Piece::Case::Text: rebuilt += p.text; break;
        // A Ref's text is the body alone, so its delimiters are put back; a Bad piece still
        // carries its own source.
        case Piece::Case::Ref: rebuilt += "${" + std::string(p.text) + "}"; break;
        case Piece::Case::Bad: rebuilt += p.text; break;
      }
    }
    EXPECT_EQ(rebuilt, expected);
  }
}

// Pieces do not own their text, so the input must outlive them.
TEST(Scan, PiecesAreViewsOfTheInput) {
  std::string input = "ab ${ref} ${} $$";
  auto within = [&](std::string_view v) {
    return v.data() >= input.data() && v.data() + v.size() <= input.data() + input.size();
  };
  auto pieces = scan(input);
  // An ASSERT, because the indexing below needs these six pieces to exist.
  ASSERT_EQ(describe(pieces), "T(ab ) R(ref) T( ) B(empty reference `${}`|${}) T( ) T($)");
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(within(pieces[i].text)) << i;
  // The `$` of an escape is not part of the input's bytes.
  EXPECT_FALSE(within(pieces[5].text));
}

TEST(Scan, WholeStringReferenceIsASingleRef) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"${a}", true},   {"${a.b[0]}", true}, {" ${a}", false}, {"${a} ", false},
      {"${a}${b}", false}, {"$${a}", false}, {"${}", false},   {"${a", false},
  };
  for (const auto& [input, whole] : cases) {
    SCOPED_TRACE(input);
    auto pieces = scan(input);
    // `${}` and `${a` also give exactly one piece, but a Bad one, so the count alone does not
    // decide. Testing it first keeps pieces[0] from being read on an empty list.
    EXPECT_EQ(pieces.size() == 1 && pieces[0].which == Piece::Case::Ref, whole);
  }
}

TEST(Syntax, Messages) {
  using C = Syntax::Case;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // This case prints the offset and ignores the body.
  EXPECT_EQ((Syntax{C::Unterminated, 12, {}}).message(), "unterminated `${` at offset 12");
  EXPECT_EQ((Syntax{C::EmptyRef, 0, {}}).message(), "empty reference `${}`");
  // The body is wrapped in `${` and `}` again, so `a${b` prints as `${a${b}`.
  EXPECT_EQ((Syntax{C::Nested, 0, "a${b"}).message(), "nested `${` in `${a${b}`");
  EXPECT_EQ((Syntax{C::EmptyEnvName, 0, {}}).message(), "empty variable name in `${env:}`");
  EXPECT_EQ((Syntax{C::EmptySegment, 0, "a..b"}).message(), "empty segment in reference `${a..b}`");
  EXPECT_EQ((Syntax{C::BadIndex, 0, "a[x]"}).message(), "malformed index in reference `${a[x]}`");
}

}  // namespace
}  // namespace plyx::interp
