// The patterns of a schema (ECMA-262 syntax, as schemas write them) on RE2,
// whose matching takes time linear in the text whatever the pattern.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace plyx::schema {

// A pattern of ASCII characters and classes of them, each perhaps repeated
// and nothing else (`^[a-z-]+-[0-9]{1,5}$`): the items it may be at after
// each character of the text, one bit each, so that making it costs nothing
// and matching a few operations a character.
struct Positions {
  std::uint64_t matches[128] = {};  // by character: the items that take it
  std::uint64_t repeats = 0;        // items that may take more than one
  std::uint64_t optional = 0;       // items that may take none
  int items = 0;                    // bit `items`: the whole has matched
  bool start = false;               // anchored by `^`
  bool end = false;                 // anchored by `$`
  bool search(std::string_view text) const;
};

// The positions of a pattern of that form; nothing for any other.
std::optional<Positions> positions_of(std::string_view ecma);

class Pattern {
 public:
  // The pattern compiled; the reason, in words, when RE2 cannot run it:
  // lookaround, a backreference, or what RE2 itself refuses.
  static std::expected<Pattern, std::string> compile(std::string_view ecma);
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  ~Pattern();

  // Whether the pattern matches anywhere in `text` (UTF-8).
  bool search(std::string_view text) const;

 private:
  Pattern() = default;
  std::unique_ptr<re2::RE2> re_;
  std::unique_ptr<const Positions> positions_;
  // A pattern that is plain text, perhaps anchored (`^/`, `^v1\.`, `-dev$`),
  // is matched without RE2, whose every call costs far more than comparing.
  enum class Literal : unsigned char { None, Anywhere, Prefix, Suffix, Whole };
  Literal literal_ = Literal::None;
  std::string text_;
};

// The ECMA-262 pattern in RE2's syntax; the reason when it has no
// equivalent there.
std::expected<std::string, std::string> translate_pattern(std::string_view ecma);

}  // namespace plyx::schema
