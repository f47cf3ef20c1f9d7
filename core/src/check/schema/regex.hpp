// The patterns of a schema (ECMA-262 syntax, as schemas write them) on RE2,
// whose matching takes time linear in the text whatever the pattern.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace plyx::schema {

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
