#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "read/bytes.hpp"
#include "report/text_position.hpp"
#include "origins/origin.hpp"
#include "tree/members.hpp"
#include "read/json.hpp"
#include "read/unicode.hpp"
#include "read/text.hpp"

namespace plyx::json {

std::string ReadError::message() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

inline bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

inline bool is_ws(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline const char* skip_ws(const char* p, const char* end) noexcept {
  while (p != end && static_cast<unsigned char>(*p) <= ' ' && is_ws(*p)) {
    // Indentation comes in runs of spaces after a line feed: up to sixteen
    // of them in one step.
    if (*p++ == '\n') {
      while (end - p >= 16) {
        bytes::Block b = bytes::load(p);
        unsigned at = bytes::first(b != ' ');
        p += at;
        if (at < 16) break;
      }
    }
  }
  return p;
}

// The first byte at or after `p` that a string cannot simply copy: `"`, `\`,
// a control character or a non-ASCII byte; `end` if there is none.
inline const char* find_string_special(const char* p, const char* end) noexcept {
  while (end - p >= 16) {
    bytes::Block b = bytes::load(p);
    bytes::Block hits = (b == '"') | (b == '\\') | (b < 0x20) | (b >= 0x80);
    if (unsigned at = bytes::first(hits); at < 16) return p + at;
    p += 16;
  }
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t hits = bytes::equal_to(w, '"') | bytes::equal_to(w, '\\') | bytes::below(w, 0x20) |
                         (w & bytes::kHighs);
    if (hits) return p + (std::countr_zero(hits) >> 3);
    p += 8;
  }
  while (p != end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++p;
  }
  return p;
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p (end - p >= 4 checked by the caller), or -1.
long hex4(const char* p) noexcept {
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = hex_value(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  out += text;
  out += '`';
  return out;
}

// How an error message shows the character at p: printable ASCII between
// backquotes, anything else by its code point (a stray no-break space or byte
// order mark is invisible when quoted).
std::string describe_char(const char* p, const char* end) {
  if (p == end) return "end of input";
  unsigned char c = static_cast<unsigned char>(*p);
  if (c < 0x80) {
    if (c < 0x20 || c == 0x7F || c == '`') return unicode::name(c);
    return quoted(std::string_view(p, 1));
  }
  std::size_t len = 1;
  while (len < 4 && p + len != end && (static_cast<unsigned char>(p[len]) & 0xC0) == 0x80) ++len;
  std::string_view seq(p, len);
  std::size_t valid = utf8::first_invalid(seq);
  if (valid == 0) return "a byte that is not UTF-8";
  seq = seq.substr(0, valid);
  std::uint32_t cp = c & (seq.size() == 2 ? 0x1F : seq.size() == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < seq.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(seq[i]) & 0x3F);
  if (cp == 0xFEFF) return "a byte order mark (U+FEFF)";
  return quoted(seq) + " (" + unicode::name(cp) + ")";
}

// The word at p (letters, digits, `_`, `-`), at most 32 bytes: a bare word
// (`True`, `nul`, `NaN`, an unquoted key) reads best quoted whole.
std::string_view bare_word(const char* p, const char* end) {
  const char* q = p;
  while (q != end && q - p < 32 &&
         (is_digit(*q) || *q == '_' || *q == '-' || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z'))) {
    ++q;
  }
  return {p, static_cast<std::size_t>(q - p)};
}

// Hand-edited configuration often carries comments, and none of the three
// usual forms is JSON: names the one that opens at p, or gives "" if none does.
std::string comment_at(const char* p, const char* end) {
  if (p == end) return {};
  std::size_t n = *p == '#' ? 1 : (*p == '/' && end - p >= 2 && (p[1] == '/' || p[1] == '*')) ? 2 : 0;
  if (n == 0) return {};
  return quoted(std::string_view(p, n)) + " comment: JSON allows none";
}

// Where the pending values of one open array or object start on the shared
// stacks.
struct Frame {
  bool object;
  std::size_t values_start;
  std::size_t keys_start;
  std::uint32_t open;  // where the container starts, for its mark
};

class Reader {
 public:
  Reader(std::string_view text, Builder& builder, const ReadOptions& options)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        builder_(builder),
        share_(options.share),
        track_(builder.tracking()) {
    values_.reserve(64);
    keys_.reserve(32);
  }

  std::expected<Value, ReadError> run();
  Facts facts() const noexcept {
    Facts f = Facts::none();
    if (saw_null_) f.may_hold |= Facts::kNull;
    if (saw_big_) f.may_hold |= Facts::kBigUnsigned;
    return f;
  }

 private:
  void push_unsigned(std::uint64_t v) {
    saw_big_ |= v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    values_.push_back(Value::uinteger(v));
  }
  const char* parse_string(const char* p, std::string_view& out) {
    // Most strings hold nothing to decode or check: view them in place.
    const char* s = find_string_special(p + 1, end_);
    if (s != end_ && *s == '"') [[likely]] {
      out = std::string_view(p + 1, static_cast<std::size_t>(s - p - 1));
      return s + 1;
    }
    return parse_string_rest(p, s, out);
  }
  const char* parse_string_rest(const char* open, const char* s, std::string_view& out);
  const char* parse_escape(const char* p, const char* open);
  const char* parse_number(const char* p) {
    // Most numbers are short integers: up to 19 digits cannot overflow.
    const char* digits = p + (*p == '-');
    const char* q = digits;
    std::uint64_t v = 0;
    while (q != end_ && is_digit(*q) && q - digits < 19) {
      v = v * 10 + static_cast<unsigned>(*q - '0');
      ++q;
    }
    bool plain = q != digits && (q - digits == 1 || *digits != '0') &&
                 (q == end_ || (!is_digit(*q) && *q != '.' && *q != 'e' && *q != 'E'));
    if (plain) [[likely]] {
      if (digits == p) {
        push_unsigned(v);
        return q;
      }
      if (v != 0 && v <= (std::uint64_t{1} << 63)) {
        values_.push_back(Value::integer(static_cast<std::int64_t>(0 - v)));
        return q;
      }
    }
    return parse_number_rest(p);
  }
  const char* parse_number_rest(const char* p);
  const char* parse_key(const char* p, bool first);
  void close_array(const Frame& frame);
  void close_object(const Frame& frame);

  // Records the first failure; always returns nullptr so callers can
  // `return fail(...)`.
  [[gnu::cold]] const char* fail(const char* at, std::string description) {
    error_at_ = at;
    error_ = std::move(description);
    return nullptr;
  }
  [[gnu::cold]] const char* fail(const char* at, const char* description) {
    return fail(at, std::string(description));
  }
  std::unexpected<ReadError> failure() const;
  // What the reader found where it stopped, worked out only on failure. Where
  // the text shows a likely mistake (a comment, a trailing comma, single
  // quotes, an unquoted key) the description names it.
  [[gnu::cold]] std::string expected_value(const char* p) const;
  [[gnu::cold]] std::string expected_key(const char* p, bool first) const;
  // `expected` unless a comment opens at p.
  [[gnu::cold]] std::string expected_other(const char* p, const char* expected) const;
  // Where to report a failure found at p: at a trailing comma, when p is
  // the bracket that closes after one; p itself otherwise.
  [[gnu::cold]] const char* fault_at(const char* p) const {
    if (p == end_ || (*p != '}' && *p != ']')) return p;
    const char* q = p;
    while (q != begin_ && is_ws(q[-1])) --q;
    return q != begin_ && q[-1] == ',' ? q - 1 : p;
  }

  // Whether `view` is a piece of the text rather than of the scratch buffer.
  bool in_text(std::string_view view) const noexcept { return view.data() >= begin_ && view.data() < end_; }

  std::uint32_t offset(const char* p) const noexcept { return static_cast<std::uint32_t>(p - begin_); }

  const char* begin_;
  const char* end_;
  Builder& builder_;
  bool share_;  // strings and keys may point into the text
  bool track_;  // every value is marked with where it starts
  bool saw_null_ = false;
  bool saw_big_ = false;  // an integer above the signed range
  // Finished values and keys of every open container, innermost last; a
  // container's members move into it only when it closes, so each array and
  // map is allocated once at its final size.
  std::vector<Value> values_;
  std::vector<Key> keys_;
  std::vector<Mark> marks_;  // beside values_, when tracking
  std::string scratch_;  // the text of a string that has escapes
  const char* error_at_ = nullptr;
  std::string error_;
};

std::unexpected<ReadError> Reader::failure() const {
  // Position is worked out only here, so the parse itself counts nothing.
  TextPosition at = text_position(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)),
                                  static_cast<std::size_t>(error_at_ - begin_));
  return std::unexpected(ReadError{error_, at.line, at.column});
}

std::string Reader::expected_value(const char* p) const {
  if (p == end_) return "unexpected end of input";
  unsigned char c = static_cast<unsigned char>(*p);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    return "expected a value, found " + quoted(bare_word(p, end_));
  }
  if (std::string comment = comment_at(p, end_); !comment.empty()) return comment;
  if (c == '\'') return "string in single quotes: JSON needs double quotes";
  if (c == ']') {
    // Only an array asks for a value after a `,`.
    const char* q = p;
    while (q != begin_ && is_ws(q[-1])) --q;
    if (q != begin_ && q[-1] == ',') return "trailing comma before `]`: JSON allows none";
  }
  if (c >= 0x80 && utf8::first_invalid(std::string_view(p, static_cast<std::size_t>(
                                                               std::min<std::ptrdiff_t>(end_ - p, 4)))) == 0) {
    return "invalid UTF-8";
  }
  return "expected a value, found " + describe_char(p, end_);
}

std::string Reader::expected_key(const char* p, bool first) const {
  if (p == end_) return "unexpected end of input";
  // Only the first key may be missing: any other follows a `,`.
  if (*p == '}' && !first) return "trailing comma before `}`: JSON allows none";
  if (std::string comment = comment_at(p, end_); !comment.empty()) return comment;
  if (*p == '\'') return "key in single quotes: JSON needs double quotes";
  if (std::string_view word = bare_word(p, end_); !word.empty()) {
    return "unquoted key " + quoted(word) + ": JSON needs double quotes";
  }
  return std::string(first ? "expected a key in double quotes or `}`, found "
                           : "expected a key in double quotes, found ") +
         describe_char(p, end_);
}

std::string Reader::expected_other(const char* p, const char* expected) const {
  std::string comment = comment_at(p, end_);
  return comment.empty() ? std::string(expected) : comment;
}

const char* Reader::parse_escape(const char* p, const char* open) {
  // p is at the backslash.
  if (end_ - p < 2) return fail(open, "unterminated string");
  char c = p[1];
  char simple;
  switch (c) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': {
      long unit = end_ - p >= 6 ? hex4(p + 2) : -1;
      if (unit < 0) return fail(p, "expected four hexadecimal digits after `\\u`");
      auto cp = static_cast<std::uint32_t>(unit);
      if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return fail(p, "lone surrogate `" + std::string(p, 6) + "`");
      }
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        long low = (end_ - p >= 12 && p[6] == '\\' && p[7] == 'u') ? hex4(p + 8) : -1;
        if (low < 0xDC00 || low > 0xDFFF) {
          return fail(p, "lone surrogate `" + std::string(p, 6) + "`");
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        unicode::append_utf8(scratch_, cp);
        return p + 12;
      }
      unicode::append_utf8(scratch_, cp);
      return p + 6;
    }
    default: {
      unsigned char u = static_cast<unsigned char>(c);
      if (u > 0x20 && u < 0x7F && u != '`') return fail(p, std::string("invalid escape `\\") + c + "`");
      return fail(p, "invalid escape: `\\` followed by " + describe_char(p + 1, end_));
    }
  }
  scratch_ += simple;
  return p + 2;
}

// The string opened at `open` after its first special byte, at s. On success
// `out` views either the input (no escapes) or scratch_.
const char* Reader::parse_string_rest(const char* open, const char* s, std::string_view& out) {
  const char* run = open + 1;  // start of the text not yet copied into scratch_
  bool escaped = false;
  while (true) {
    if (s == end_) return fail(open, "unterminated string");
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"') {
      if (!escaped) {
        out = std::string_view(run, static_cast<std::size_t>(s - run));
      } else {
        scratch_.append(run, s);
        out = scratch_;
      }
      return s + 1;
    }
    if (c == '\\') {
      if (!escaped) {
        scratch_.assign(run, s);
        escaped = true;
      } else {
        scratch_.append(run, s);
      }
      s = parse_escape(s, open);
      if (!s) return nullptr;
      run = s;
      s = find_string_special(s, end_);
      continue;
    }
    if (c < 0x20) return fail(s, "control character " + unicode::name(c) + " in string");
    // A run of non-ASCII bytes holds whole UTF-8 sequences when it is valid.
    const char* r = s + 1;
    while (r != end_ && (static_cast<unsigned char>(*r) & 0x80)) ++r;
    std::string_view bytes(s, static_cast<std::size_t>(r - s));
    std::size_t bad = utf8::first_invalid(bytes);
    if (bad != bytes.size()) return fail(s + bad, "invalid UTF-8 in string");
    s = find_string_special(r, end_);
  }
}

// Whether a number that from_chars found out of range is tiny (it underflows
// to zero) rather than huge: it has no significant digit at all, or the
// decimal exponent of its first one is negative. The grammar has been checked
// already.
bool underflows(const char* p, const char* end) {
  if (*p == '-') ++p;
  std::int64_t exponent10 = 0;
  bool significant = false;
  const char* int_digits = p;
  while (p != end && is_digit(*p)) ++p;
  if (*int_digits != '0') {
    exponent10 = (p - int_digits) - 1;
    significant = true;
  } else if (p != end && *p == '.') {
    ++p;
    std::int64_t zeros = 0;
    while (p != end && *p == '0') {
      ++zeros;
      ++p;
    }
    significant = p != end && is_digit(*p);
    exponent10 = -(zeros + 1);
  }
  if (!significant) return true;
  while (p != end && (is_digit(*p) || *p == '.')) ++p;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    std::int64_t e = 0;
    for (; p != end && is_digit(*p); ++p) {
      if (e < 1'000'000'000'000) e = e * 10 + (*p - '0');
    }
    exponent10 += negative ? -e : e;
  }
  return exponent10 < 0;
}

const char* Reader::parse_number_rest(const char* p) {
  const char* start = p;
  bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  while (p != end_ && is_digit(*p)) ++p;
  auto count = static_cast<std::size_t>(p - digits);
  if (count == 0) return fail(p, "expected a digit after `-`");
  if (count > 1 && *digits == '0') return fail(digits, "number with a leading zero");
  bool integer = p == end_ || (*p != '.' && *p != 'e' && *p != 'E');
  if (integer && count <= 20) {
    std::uint64_t v = 0;
    std::size_t fast = count < 19 ? count : 19;
    for (std::size_t i = 0; i < fast; ++i) v = v * 10 + static_cast<unsigned>(digits[i] - '0');
    bool fits = true;
    if (count == 20) {
      auto last = static_cast<unsigned>(digits[19] - '0');
      fits = v <= (std::numeric_limits<std::uint64_t>::max() - last) / 10;
      v = v * 10 + last;
    }
    if (fits) {
      if (!negative) {
        push_unsigned(v);
        return p;
      }
      if (v == 0) {
        values_.push_back(Value::floating(-0.0));
        return p;
      }
      if (v <= (std::uint64_t{1} << 63)) {
        values_.push_back(Value::integer(static_cast<std::int64_t>(0 - v)));
        return p;
      }
    }
    // Beyond both integer ranges: a float, below.
  }
  if (p != end_ && *p == '.') {
    const char* fraction = ++p;
    while (p != end_ && is_digit(*p)) ++p;
    if (p == fraction) return fail(p, "expected a digit after `.`");
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end_ && (*p == '+' || *p == '-')) ++p;
    const char* exponent = p;
    while (p != end_ && is_digit(*p)) ++p;
    if (p == exponent) return fail(p, "expected a digit in the exponent");
  }
  double d = 0;
  auto [ptr, ec] = std::from_chars(start, p, d);
  if (ec == std::errc::result_out_of_range) {
    if (!underflows(start, p)) return fail(start, "number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != p) {
    return fail(start, "invalid number");
  }
  values_.push_back(Value::floating(d));
  return p;
}

// p is where a key must start (after `{` or a `,`, whitespace skipped). Leaves
// p after the `:` and the whitespace that follows it.
const char* Reader::parse_key(const char* p, bool first) {
  if (p == end_ || *p != '"') return fail(fault_at(p), expected_key(p, first));
  std::string_view key;
  p = parse_string(p, key);
  if (!p) return nullptr;
  keys_.push_back(share_ && in_text(key) ? Builder::shared_key(key) : builder_.key(key));
  // Nearly always `": "` or `":"` straight after the key.
  if (end_ - p >= 2 && p[0] == ':') return p[1] == ' ' ? skip_ws(p + 2, end_) : skip_ws(p + 1, end_);
  p = skip_ws(p, end_);
  if (p == end_) return fail(p, "unexpected end of input");
  if (*p != ':') return fail(p, expected_other(p, "expected `:`"));
  return skip_ws(p + 1, end_);
}

void Reader::close_array(const Frame& frame) {
  std::size_t n = values_.size() - frame.values_start;
  const Mark* marks = track_ ? marks_.data() + frame.values_start : nullptr;
  Value elements = builder_.relocated_array(values_.data() + frame.values_start, n, marks);
  values_.resize(frame.values_start);
  values_.push_back(std::move(elements));
  if (track_) [[unlikely]] {
    marks_.resize(frame.values_start);
    marks_.push_back(builder_.mark(frame.open));
  }
}

void Reader::close_object(const Frame& frame) {
  std::size_t n = values_.size() - frame.values_start;
  const Mark* marks = track_ ? marks_.data() + frame.values_start : nullptr;
  Value members =
      builder_.relocated_object(keys_.data() + frame.keys_start, values_.data() + frame.values_start, n, marks);
  values_.resize(frame.values_start);
  keys_.resize(frame.keys_start);
  values_.push_back(std::move(members));
  if (track_) [[unlikely]] {
    marks_.resize(frame.values_start);
    marks_.push_back(builder_.mark(frame.open));
  }
}

std::expected<Value, ReadError> Reader::run() {
  Frame frames[kMaxDepth];
  std::size_t depth = 0;
  const char* p = skip_ws(begin_, end_);
  while (true) {
    // A value starts at p.
    if (p == end_) {
      fail(p, "unexpected end of input");
      return failure();
    }
    const char* start = p;
    switch (*p) {
      case '{':
      case '[': {
        bool object = *p == '{';
        if (depth == kMaxDepth) {
          fail(p, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
          return failure();
        }
        p = skip_ws(p + 1, end_);
        if (p != end_ && *p == (object ? '}' : ']')) {
          values_.push_back(object ? builder_.object() : builder_.array());
          ++p;
          break;
        }
        frames[depth++] = Frame{object, values_.size(), keys_.size(), offset(start)};
        if (object) {
          p = parse_key(p, true);
          if (!p) return failure();
        }
        continue;
      }
      case '"': {
        std::string_view text;
        p = parse_string(p, text);
        if (!p) return failure();
        values_.push_back(share_ && in_text(text) ? Builder::shared_string(text) : builder_.string(text));
        break;
      }
      case 't':
        if (end_ - p >= 4 && std::memcmp(p, "true", 4) == 0) {
          values_.push_back(Value::boolean(true));
          p += 4;
          break;
        }
        fail(fault_at(p), expected_value(p));
        return failure();
      case 'f':
        if (end_ - p >= 5 && std::memcmp(p, "false", 5) == 0) {
          values_.push_back(Value::boolean(false));
          p += 5;
          break;
        }
        fail(fault_at(p), expected_value(p));
        return failure();
      case 'n':
        if (end_ - p >= 4 && std::memcmp(p, "null", 4) == 0) {
          values_.push_back(Value::null());
          saw_null_ = true;
          p += 4;
          break;
        }
        fail(fault_at(p), expected_value(p));
        return failure();
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        p = parse_number(p);
        if (!p) return failure();
        break;
      default:
        fail(fault_at(p), expected_value(p));
        return failure();
    }

    // A value has just ended: close containers until one wants another
    // member.
    if (track_) [[unlikely]] marks_.push_back(builder_.mark(offset(start)));
    while (true) {
      p = skip_ws(p, end_);
      if (depth == 0) {
        if (p != end_) {
          fail(p, expected_other(p, "trailing characters after the value"));
          return failure();
        }
        return std::move(values_.back());
      }
      const Frame& frame = frames[depth - 1];
      if (p == end_) {
        fail(p, "unexpected end of input");
        return failure();
      }
      if (*p == ',') {
        p = skip_ws(p + 1, end_);
        if (frame.object) {
          p = parse_key(p, false);
          if (!p) return failure();
        }
        break;
      }
      if (frame.object && *p == '}') {
        close_object(frame);
      } else if (!frame.object && *p == ']') {
        close_array(frame);
      } else {
        fail(p, expected_other(p, frame.object ? "expected `,` or `}`" : "expected `,` or `]`"));
        return failure();
      }
      ++p;
      --depth;
    }
  }
}

}  // namespace

std::expected<Value, ReadError> read(std::string_view text, Builder& builder, const ReadOptions& options) {
  Reader reader(text, builder, options);
  auto value = reader.run();
  if (value) builder.holds(reader.facts());
  return value;
}

}  // namespace plyx::json
