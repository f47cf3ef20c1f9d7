/*
 * Compiles ECMA-262 patterns and searches text with them, choosing the simplest of three engines.
 * Pattern::compile first has Translator rewrite the pattern in RE2's syntax, which also reports
 * constructs that cannot be supported. It then tries plain_text, for patterns that are a mere
 * string comparison, and positions_of, for a sequence of ASCII character sets with counts that
 * fits in one 64-bit word; what neither takes goes to RE2 in translated form. Pattern::search
 * follows the same order, using whichever of the three compile filled in. The two shortcuts read
 * the original pattern and give up on whatever they do not fully understand, so a new construct
 * needs care in Translator first.
 */
#include "check/schema/regex.hpp"

#include <cstdint>
#include <optional>

#include <re2/re2.h>


namespace plyx::schema {

namespace {

// ECMA-262's white space and line terminators; RE2's `\s` is ASCII only.
constexpr std::string_view kSpaces =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
// What `.` matches: anything but a line terminator.
constexpr std::string_view kDot = "[^\\n\\r\\x{2028}\\x{2029}]";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The caller has checked each character with is_hex and passes at most six, so the value fits.
// Letters sort after '9' in ASCII, and bit 0x20 folds their case: `1F` gives 1 * 16 + 15 = 31.
unsigned hex_value(std::string_view digits) {
  unsigned v = 0;
  for (char c : digits) {
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// Appends `\x{...}`. The digits come out lowest first and are written back in reverse; the do loop
// gives zero its one digit.
void code_point(std::string& out, std::uint32_t cp) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[cp % 16];
    cp /= 16;
  } while (cp != 0);
  out += "\\x{";
  while (n > 0) out += digits[--n];
  out += '}';
}

// "`text`" and the words after it.
std::string quoted(std::string_view text, std::string_view words) {
  std::string out(1, '`');
  out.append(text);
  out += '`';
  out.append(words);
  return out;
}

// A single pass from in_ to out_, with i_ as the read position. Each helper starts with i_ on the
// construct it handles, appends the RE2 form and moves i_ past it. A helper returns nothing on
// success and a message on failure, after which run stops. in_ is only a view, so the pattern must
// outlive the object.
class Translator {
 public:
  explicit Translator(std::string_view in) : in_(in) {}

  std::expected<std::string, std::string> run() {
    while (i_ < in_.size()) {
      char c = in_[i_];
      if (c == '\\') {
        if (auto bad = escape(false)) return std::unexpected(*bad);
      } else if (c == '[') {
        if (auto bad = char_class()) return std::unexpected(*bad);
      } else if (c == '.') {
        // Spelled out because RE2's own `.` excludes only the newline.
        out_ += kDot;
        ++i_;
      } else if (c == '(') {
        if (auto bad = group()) return std::unexpected(*bad);
      } else {
        // Quantifiers, anchors, `|` and `)` mean the same to RE2. A character past ASCII is copied
        // byte by byte, as none of its UTF-8 bytes can be taken for an operator.
        out_ += c;
        ++i_;
      }
    }
    return out_;
  }

 private:
  std::optional<std::string> group() {
    std::string_view rest = in_.substr(i_);
    // Lookahead and lookbehind must be ruled out before the named group below, because `(?<=` also
    // begins with `(?<`.
    if (rest.starts_with("(?=") || rest.starts_with("(?!")) return std::string("lookahead is not supported");
    if (rest.starts_with("(?<=") || rest.starts_with("(?<!")) return std::string("lookbehind is not supported");
    if (rest.starts_with("(?<")) {
      // `(?<name>` becomes `(?P<name>`; run then copies the name and the `>` as ordinary
      // characters.
      out_ += "(?P<";
      i_ += 3;
      return std::nullopt;
    }
    if (rest.starts_with("(?") && !rest.starts_with("(?:")) {
      return quoted(rest.substr(0, 3), " is not ECMA-262 syntax");
    }
    // Covers `(` and `(?:` alike: only the parenthesis is written here, and run copies the `?:`
    // after it.
    out_ += '(';
    ++i_;
    return std::nullopt;
  }

  // `\u` escapes, a surrogate pair joined; nothing when the text is not one.
  std::optional<std::uint32_t> unicode_escape() {
    auto four = [&](std::size_t at) -> std::optional<std::uint32_t> {
      if (at + 6 > in_.size() || in_[at] != '\\' || in_[at + 1] != 'u') return std::nullopt;
      for (std::size_t k = at + 2; k < at + 6; ++k) {
        if (!is_hex(in_[k])) return std::nullopt;
      }
      return hex_value(in_.substr(at + 2, 4));
    };
    if (i_ + 2 < in_.size() && in_[i_ + 1] == 'u' && in_[i_ + 2] == '{') {
      std::size_t close = in_.find('}', i_ + 3);
      // One to six digits between the braces. i_ has not moved yet, so on failure escape still
      // finds the backslash where it was.
      if (close == std::string_view::npos || close == i_ + 3 || close - i_ - 3 > 6) return std::nullopt;
      for (std::size_t k = i_ + 3; k < close; ++k) {
        if (!is_hex(in_[k])) return std::nullopt;
      }
      std::uint32_t cp = hex_value(in_.substr(i_ + 3, close - i_ - 3));
      i_ = close + 1;
      return cp;
    }
    auto high = four(i_);
    if (!high) return std::nullopt;
    i_ += 6;
    if (*high >= 0xD800 && *high < 0xDC00) {
      if (auto low = four(i_); low && *low >= 0xDC00 && *low < 0xE000) {
        i_ += 6;
        return 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
      }
    }
    return *high;
  }

  // One escape at i_, outside a class or inside one.
  std::optional<std::string> escape(bool in_class) {
    if (i_ + 1 >= in_.size()) return std::string("the pattern ends with a lone backslash");
    char e = in_[i_ + 1];
    switch (e) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
        out_ += '\\';
        out_ += e;
        i_ += 2;
        return std::nullopt;
      case 's':
        // kSpaces is a bare list of characters and ranges, so it needs brackets of its own except
        // inside a class.
        out_ += in_class ? std::string(kSpaces) : "[" + std::string(kSpaces) + "]";
        i_ += 2;
        return std::nullopt;
      case 'S':
        // A negated set cannot be spliced into the list of an enclosing class.
        if (in_class) return std::string("`\\S` inside a character class is not supported");
        out_ += "[^" + std::string(kSpaces) + "]";
        i_ += 2;
        return std::nullopt;
      case 'b':
      case 'B':
        if (in_class && e == 'b') {
          // Inside a class `\b` is the backspace character, not a word boundary.
          out_ += "\\x08";
        } else if (in_class) {
          return std::string("`\\B` inside a character class is not valid");
        } else {
          out_ += '\\';
          out_ += e;
        }
        i_ += 2;
        return std::nullopt;
      case 'u':
        if (auto cp = unicode_escape()) {
          code_point(out_, *cp);
          return std::nullopt;
        }
        out_ += 'u';
        i_ += 2;
        return std::nullopt;
      case 'x':
        if (i_ + 3 < in_.size() && is_hex(in_[i_ + 2]) && is_hex(in_[i_ + 3])) {
          code_point(out_, hex_value(in_.substr(i_ + 2, 2)));
          i_ += 4;
          return std::nullopt;
        }
        out_ += 'x';
        i_ += 2;
        return std::nullopt;
      case 'c':
        if (i_ + 2 < in_.size() && ((in_[i_ + 2] | 0x20) >= 'a' && (in_[i_ + 2] | 0x20) <= 'z')) {
          // A control letter is its code modulo 32, in either case: `\cJ` is 74 % 32 = 10, the
          // newline.
          code_point(out_, static_cast<std::uint32_t>(in_[i_ + 2]) % 32);
          i_ += 3;
          return std::nullopt;
        }
        // With no letter after it, the backslash is an ordinary character, so it is written
        // escaped and followed by `c`.
        out_ += "\\\\c";
        i_ += 2;
        return std::nullopt;
      case '0':
        // `\0` is the null character only when no digit follows.
        if (i_ + 2 < in_.size() && in_[i_ + 2] >= '0' && in_[i_ + 2] <= '9') {
          return std::string("octal escapes are not supported");
        }
        out_ += "\\x00";
        i_ += 2;
        return std::nullopt;
      case 'k':
        if (i_ + 2 < in_.size() && in_[i_ + 2] == '<') return std::string("backreferences are not supported");
        out_ += 'k';
        i_ += 2;
        return std::nullopt;
      case 'p':
      case 'P': return property(e);
      case 't':
      case 'n':
      case 'r':
      case 'f':
      case 'v':
        if (e == 'v') {
          out_ += "\\x{0B}";
        } else {
          out_ += '\\';
          out_ += e;
        }
        i_ += 2;
        return std::nullopt;
      default: break;
    }
    if (e >= '1' && e <= '9') {
      if (in_class) return std::string("octal escapes are not supported");
      return std::string("backreferences are not supported");
    }
    // An identity escape: the character itself, escaped again where RE2
    // gives it a meaning.
    i_ += 1;
    std::size_t length = 1;
    while (i_ + length < in_.size() && (static_cast<unsigned char>(in_[i_ + length]) & 0xC0) == 0x80) ++length;
    std::string_view ch = in_.substr(i_, length);
    i_ += length;
    // A letter that reaches this point has no meaning as an escape. It is one byte long, so i_ - 2
    // is where its backslash stands.
    if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) {
      return quoted(in_.substr(i_ - 2, 2), " is not an ECMA-262 escape");
    }
    // `_` and characters past ASCII go out without a backslash; other characters keep theirs, so
    // `\.` stays a literal dot.
    bool word = e == '_' || (static_cast<unsigned char>(e) >= 0x80);
    if (!word) out_ += '\\';
    out_ += ch;
    return std::nullopt;
  }

  // `\p{...}`: the long names of general categories, and `gc=`, `sc=`
  // prefixes, become the short names RE2 knows.
  std::optional<std::string> property(char e) {
    static constexpr std::pair<std::string_view, std::string_view> kLong[] = {
        {"Letter", "L"}, {"Uppercase_Letter", "Lu"}, {"Lowercase_Letter", "Ll"}, {"Titlecase_Letter", "Lt"},
        {"Modifier_Letter", "Lm"}, {"Other_Letter", "Lo"}, {"Mark", "M"}, {"Nonspacing_Mark", "Mn"},
        {"Spacing_Mark", "Mc"}, {"Enclosing_Mark", "Me"}, {"Number", "N"}, {"Decimal_Number", "Nd"},
        {"digit", "Nd"}, {"Letter_Number", "Nl"}, {"Other_Number", "No"}, {"Punctuation", "P"}, {"punct", "P"},
        {"Connector_Punctuation", "Pc"}, {"Dash_Punctuation", "Pd"}, {"Open_Punctuation", "Ps"},
        {"Close_Punctuation", "Pe"}, {"Initial_Punctuation", "Pi"}, {"Final_Punctuation", "Pf"},
        {"Other_Punctuation", "Po"}, {"Symbol", "S"}, {"Math_Symbol", "Sm"}, {"Currency_Symbol", "Sc"},
        {"Modifier_Symbol", "Sk"}, {"Other_Symbol", "So"}, {"Separator", "Z"}, {"Space_Separator", "Zs"},
        {"Line_Separator", "Zl"}, {"Paragraph_Separator", "Zp"}, {"Other", "C"}, {"Control", "Cc"},
        {"Format", "Cf"}, {"Surrogate", "Cs"}, {"Private_Use", "Co"}, {"Unassigned", "Cn"}};
    std::size_t close = in_.find('}', i_ + 2);
    if (i_ + 2 >= in_.size() || in_[i_ + 2] != '{' || close == std::string_view::npos) {
      return quoted(in_.substr(i_, 2), " needs a property in braces");
    }
    std::string_view name = in_.substr(i_ + 3, close - i_ - 3);
    for (std::string_view prefix : {"General_Category=", "gc=", "Script=", "sc=", "Script_Extensions=", "scx="}) {
      // The prefix is dropped since RE2 takes the bare value: `Script=Greek` becomes `Greek`, and
      // `gc=Uppercase_Letter` ends up as `Lu`. Names not in the table pass unchanged, leaving RE2
      // to accept or refuse them.
      if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    }
    for (const auto& [long_name, short_name] : kLong) {
      if (name == long_name) name = short_name;
    }
    out_ += '\\';
    out_ += e;
    out_ += '{';
    out_ += name;
    out_ += '}';
    i_ = close + 1;
    return std::nullopt;
  }

  std::optional<std::string> char_class() {
    std::string_view rest = in_.substr(i_);
    // In ECMA-262 `[^]` matches any character and `[]` none, while RE2 would read that first `]`
    // as a member of the class. Both are therefore written as the full range or its negation.
    if (rest.starts_with("[^]")) {
      out_ += "[\\x{0}-\\x{10FFFF}]";
      i_ += 3;
      return std::nullopt;
    }
    if (rest.starts_with("[]")) {
      out_ += "[^\\x{0}-\\x{10FFFF}]";
      i_ += 2;
      return std::nullopt;
    }
    out_ += '[';
    ++i_;
    if (i_ < in_.size() && in_[i_] == '^') {
      out_ += '^';
      ++i_;
    }
    while (i_ < in_.size() && in_[i_] != ']') {
      char c = in_[i_];
      if (c == '\\') {
        if (auto bad = escape(true)) return bad;
      } else if (c == '[') {
        // Escaped because RE2 would read `[:` inside a class as the start of a named one such as
        // `[:alpha:]`.
        out_ += "\\[";
        ++i_;
      } else {
        out_ += c;
        ++i_;
      }
    }
    if (i_ >= in_.size()) return std::string("a character class is not closed");
    out_ += ']';
    ++i_;
    return std::nullopt;
  }

  std::string_view in_;
  std::size_t i_ = 0;
  std::string out_;
};

// The text a pattern stands for when it has no operator at all, but at
// most `^` first and `$` last: a `\` before punctuation is that character.
std::optional<std::string> plain_text(std::string_view ecma, bool& start, bool& end) {
  start = ecma.starts_with('^');
  if (start) ecma.remove_prefix(1);
  // A `$` after a backslash may be a literal, as in `a\$`, so it is not cut off. In `a\\$` it is
  // an anchor after all, but the loop then meets the bare `$` and gives up, which costs speed and
  // not correctness.
  end = ecma.ends_with('$') && !(ecma.size() >= 2 && ecma[ecma.size() - 2] == '\\');
  if (end) ecma.remove_suffix(1);
  std::string text;
  for (std::size_t i = 0; i < ecma.size(); ++i) {
    char c = ecma[i];
    if (c == '\\') {
      if (i + 1 == ecma.size()) return std::nullopt;
      char next = ecma[++i];
      bool punctuation = (next >= '!' && next <= '/') || (next >= ':' && next <= '@') || (next >= '[' && next <= '`') ||
                         (next >= '{' && next <= '~');
      // `\d`, `\n`, `\b` and the like are more than the character after the backslash, so such a
      // pattern is not plain text.
      if (!punctuation) return std::nullopt;
      text += next;
    } else if (std::string_view("^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      text += c;
    }
  }
  return text;
}

// The characters a class escape stands for: \d and \w, which are ASCII only
// in ECMA-262 without the u flag, and `\` before punctuation.
bool add_escape(std::uint64_t (&set)[2], char c) {
  auto add = [&](char from, char to) {
    // The set is a 128-bit map over ASCII in two words: 'a' is 97, so word 1, bit 33.
    for (int x = from; x <= to; ++x) set[x >> 6] |= std::uint64_t{1} << (x & 63);
  };
  if (c == 'd') {
    add('0', '9');
  } else if (c == 'w') {
    add('0', '9');
    add('a', 'z');
    add('A', 'Z');
    add('_', '_');
  } else if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~')) {
    add(c, c);
  } else {
    // Other escapes, such as `\s` or `\D`, make positions_of give up and leave the pattern to RE2.
    return false;
  }
  return true;
}

// Excludes bytes past ASCII in particular: an item takes a single byte, while such a character is
// several bytes long in UTF-8.
bool printable(char c) { return c >= ' ' && c <= '~'; }

}  // namespace

// Lays the pattern out as a row of items, each taking one character and owning one bit. matches[x]
// holds the bits of the items that accept x, `optional` those that may be skipped, and `repeats`
// those that may be taken again. `[a-z]{2,4}` becomes four items with bits 2 and 3 optional.
// Groups, alternation and negated classes give nothing, which means that RE2 must do the work and
// not that the pattern is invalid.
std::optional<Positions> positions_of(std::string_view p) {
  Positions out;
  out.start = p.starts_with('^');
  if (out.start) p.remove_prefix(1);
  if (p.ends_with('$')) {
    p.remove_suffix(1);
    // `\$` would be a character; such a pattern is left to RE2.
    if (p.ends_with('\\')) return std::nullopt;
    out.end = true;
  }
  std::size_t i = 0;
  auto number = [&](std::size_t& n) {
    std::size_t from = i;
    n = 0;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9' && n < 1000) n = n * 10 + static_cast<std::size_t>(p[i++] - '0');
    // Needs at least one digit and a value below 1000. The loop stops once 1000 is reached, so n
    // cannot overflow.
    return i > from && n < 1000;
  };
  while (i < p.size()) {
    std::uint64_t set[2] = {0, 0};
    char c = p[i++];
    if (c == '\\') {
      if (i == p.size() || !add_escape(set, p[i++])) return std::nullopt;
    } else if (c == '[') {
      if (i < p.size() && (p[i] == '^' || p[i] == ']')) return std::nullopt;
      for (;;) {
        if (i == p.size()) return std::nullopt;
        char a = p[i++];
        if (a == ']') break;
        if (a == '\\') {
          if (i == p.size() || !add_escape(set, p[i++])) return std::nullopt;
          continue;
        }
        if (!printable(a) || a == '[') return std::nullopt;
        char b = a;
        // A `-` right before the closing bracket is a plain character, so `[a-]` holds two
        // characters and no range.
        if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
          b = p[i + 1];
          i += 2;
          // A reversed range or one that ends in an escape is left to RE2, which reports it if it
          // is wrong.
          if (!printable(b) || b == '\\' || b == '[' || b < a) return std::nullopt;
        }
        for (int x = a; x <= b; ++x) set[x >> 6] |= std::uint64_t{1} << (x & 63);
      }
    } else if (printable(c) && std::string_view("^$.|?*+()[]{}").find(c) == std::string_view::npos) {
      set[c >> 6] |= std::uint64_t{1} << (c & 63);
    } else {
      return std::nullopt;
    }
    // How often: at least `least`, at most `most` unless `unbounded`.
    std::size_t least = 1, most = 1;
    bool unbounded = false;
    if (i < p.size()) {
      if (p[i] == '?') {
        least = 0, ++i;
      } else if (p[i] == '*') {
        least = 0, unbounded = true, ++i;
      } else if (p[i] == '+') {
        unbounded = true, ++i;
      } else if (p[i] == '{') {
        ++i;
        if (!number(least)) return std::nullopt;
        most = least;
        if (i < p.size() && p[i] == ',') {
          ++i;
          if (i < p.size() && p[i] == '}') {
            unbounded = true;
          } else if (!number(most) || most < least) {
            return std::nullopt;
          }
        }
        if (i == p.size() || p[i++] != '}') return std::nullopt;
      }
      // A second quantifier character, as in the lazy `a+?`, is left to RE2.
      if (i < p.size() && std::string_view("?*+{").find(p[i]) != std::string_view::npos) return std::nullopt;
    }
    // One item each time it may be taken; the last of an unbounded one
    // repeats.
    std::size_t copies = unbounded ? least + 1 : most;
    // At most 63 items, since search needs one bit more for the finished state and a shift by 64
    // would be undefined.
    if (static_cast<std::size_t>(out.items) + copies > 63) return std::nullopt;
    for (std::size_t k = 0; k < copies; ++k) {
      std::uint64_t bit = std::uint64_t{1} << out.items++;
      for (int x = 0; x < 128; ++x) {
        if (set[x >> 6] & (std::uint64_t{1} << (x & 63))) out.matches[x] |= bit;
      }
      // Copies beyond the minimum may be skipped. `a+` gives two items: the first required, the
      // second both optional and repeating. A repeating item is thus always optional as well,
      // which search relies on to leave it.
      if (k >= least) out.optional |= bit;
      if (unbounded && k + 1 == copies) out.repeats |= bit;
    }
  }
  return out;
}

// Runs all possible matches at once. Bit k of `at` means that the items before k are done and k is
// next; the bit `whole` means that all are done. With `^ab?$` and the text `ab`, `at` goes from 1
// to 6 (`b` is next or skipped) and then to 4, which is `whole`.
bool Positions::search(std::string_view text) const {
  const std::uint64_t whole = std::uint64_t{1} << items;
  // Past the items that may take nothing.
  auto closed = [&](std::uint64_t at) {
    for (;;) {
      // Skipping an optional item may reach another one, so this repeats until no bit is added.
      std::uint64_t next = at | ((at & optional) << 1);
      if (next == at) return at;
      at = next;
    }
  };
  const std::uint64_t first = closed(1);
  std::uint64_t at = first;
  for (char ch : text) {
    // Without `$` a finished match is enough, whatever follows. With `$` the bit counts only after
    // the last character, and the next step drops it because no character matches it.
    if (!end && (at & whole)) return true;
    auto c = static_cast<unsigned char>(ch);
    std::uint64_t taken = c < 128 ? at & matches[c] : 0;
    // An item that repeats keeps its bit and the others pass theirs to the next item; closed then
    // also lets a repeating item be left.
    at = closed(((taken & ~repeats) << 1) | (taken & repeats));
    if (!start) {
      // Without `^` a new attempt begins at each character. With it, no bits left means that no
      // match can follow.
      at |= first;
    } else if (at == 0) {
      return false;
    }
  }
  return (at & whole) != 0;
}

// Success does not mean that the pattern is valid: an unclosed `(` is copied through and refused
// only when RE2 compiles it.
std::expected<std::string, std::string> translate_pattern(std::string_view ecma) { return Translator(ecma).run(); }

// Defaulted here, where re2.h is included: deleting an RE2 through an owning pointer needs its
// full definition.
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

std::expected<Pattern, std::string> Pattern::compile(std::string_view ecma) {
  // Done before the shortcuts, so that its errors are reported first, though only RE2 uses the
  // translated text.
  auto translated = translate_pattern(ecma);
  if (!translated) return std::unexpected(std::move(translated.error()));
  Pattern pattern;
  bool start = false, end = false;
  if (auto text = plain_text(ecma, start, end)) {
    pattern.text_ = std::move(*text);
    // `^x-` becomes a prefix test for `x-`, `\.json$` a suffix test for `.json`, and `^a$` a
    // comparison with the whole text.
    pattern.literal_ = start && end ? Literal::Whole : start ? Literal::Prefix : end ? Literal::Suffix : Literal::Anywhere;
    return pattern;
  }
  if (auto positions = positions_of(ecma)) {
    pattern.positions_ = std::make_unique<const Positions>(*positions);
    return pattern;
  }
  RE2::Options options;
  // RE2 would otherwise log a bad pattern itself; here the error goes back to the caller.
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  // Only whether there is a match matters, so groups need not record what they matched.
  options.set_never_capture(true);
  // A pattern whose automaton would need more memory than this is refused
  // rather than matched slowly.
  options.set_max_mem(std::int64_t{64} << 20);
  auto re = std::make_unique<RE2>(*translated, options);
  if (!re->ok()) return std::unexpected("RE2 refuses it: " + re->error());
  pattern.re_ = std::move(re);
  return pattern;
}

bool Pattern::search(std::string_view text) const {
  switch (literal_) {
    case Literal::None:
      if (positions_) return positions_->search(text);
      break;
    case Literal::Anywhere: return text.find(text_) != std::string_view::npos;
    case Literal::Prefix: return text.starts_with(text_);
    case Literal::Suffix: return text.ends_with(text_);
    case Literal::Whole: return text == text_;
  }
  // Reached only when compile found neither a literal nor positions, and so has set re_. Asking
  // for no submatches spares RE2 from finding where the match lies.
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

}  // namespace plyx::schema
