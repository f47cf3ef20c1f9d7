#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "json/json.hpp"

namespace plyx::json {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The first byte at or after `p` that needs an escape (`"`, `\` or a control
// character), or `end`. Non-ASCII bytes are copied as they are.
inline const char* find_escape(const char* p, const char* end) noexcept {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t quote = w ^ (kOnes * '"');
    std::uint64_t backslash = w ^ (kOnes * '\\');
    std::uint64_t hits = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                         ((w - kOnes * 0x20) & ~w);
    hits &= kHighs;
    if (hits) return p + (std::countr_zero(hits) >> 3);
    p += 8;
  }
  while (p != end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++p;
  }
  return p;
}

// Writes straight into the output string: `room(n)` makes sure n bytes fit
// after the current end and returns where they go; `done(d)` records the new
// end. The string is grown geometrically and trimmed once at the end.
class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), used_(out.size()), pretty_(pretty) {}
  ~Writer() { out_.resize(used_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void document(const Value& root);

 private:
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
    return out_.data() + used_;
  }
  void done(char* d) { used_ = static_cast<std::size_t>(d - out_.data()); }
  void grow(std::size_t n) {
    std::size_t want = std::max({out_.size() * 2, used_ + n, std::size_t{4096}});
    out_.resize(want);
  }
  void put(char c) {
    char* d = room(1);
    *d++ = c;
    done(d);
  }
  void literal(std::string_view text) {
    char* d = room(text.size());
    std::memcpy(d, text.data(), text.size());
    done(d + text.size());
  }
  void newline(std::size_t level) {
    if (!pretty_) return;
    std::size_t n = 1 + 2 * level;
    char* d = room(n);
    *d = '\n';
    std::memset(d + 1, ' ', n - 1);
    done(d + n);
  }
  void string(std::string_view text);
  void scalar(const Value& v);

  std::string& out_;
  std::size_t used_;
  bool pretty_;
};

char* write_float(char* d, double v) {
  // The shortest round-trip digits, laid out by the decimal exponent E of the
  // first digit: positional for -5 <= E <= 15, exponent form otherwise.
  char sci[32];
  char* sci_end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* q = sci;
  if (*q == '-') {
    *d++ = '-';
    ++q;
  }
  char digits[24];
  int n = 0;
  digits[n++] = *q++;
  if (*q == '.') {
    ++q;
    while (*q != 'e') digits[n++] = *q++;
  }
  ++q;  // 'e'
  bool negative_exponent = *q++ == '-';
  int e = 0;
  while (q != sci_end) e = e * 10 + (*q++ - '0');
  if (negative_exponent) e = -e;

  if (e >= 0 && e <= 15) {
    int whole = e + 1;
    if (n <= whole) {
      std::memcpy(d, digits, static_cast<std::size_t>(n));
      d += n;
      std::memset(d, '0', static_cast<std::size_t>(whole - n));
      d += whole - n;
      *d++ = '.';
      *d++ = '0';
    } else {
      std::memcpy(d, digits, static_cast<std::size_t>(whole));
      d += whole;
      *d++ = '.';
      std::memcpy(d, digits + whole, static_cast<std::size_t>(n - whole));
      d += n - whole;
    }
    return d;
  }
  if (e < 0 && e >= -5) {
    *d++ = '0';
    *d++ = '.';
    std::memset(d, '0', static_cast<std::size_t>(-e - 1));
    d += -e - 1;
    std::memcpy(d, digits, static_cast<std::size_t>(n));
    return d + n;
  }
  *d++ = digits[0];
  if (n > 1) {
    *d++ = '.';
    std::memcpy(d, digits + 1, static_cast<std::size_t>(n - 1));
    d += n - 1;
  }
  *d++ = 'e';
  *d++ = e < 0 ? '-' : '+';
  return std::to_chars(d, d + 8, e < 0 ? -e : e).ptr;
}

void Writer::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = text.data();
  const char* end = p + text.size();
  // Room for the text unescaped; each escape asks again for what is left.
  char* d = room(text.size() + 2);
  *d++ = '"';
  while (true) {
    const char* stop = find_escape(p, end);
    std::memcpy(d, p, static_cast<std::size_t>(stop - p));
    d += stop - p;
    p = stop;
    if (p == end) break;
    done(d);
    d = room(static_cast<std::size_t>(end - p) + 7);
    unsigned char c = static_cast<unsigned char>(*p++);
    *d++ = '\\';
    switch (c) {
      case '"': *d++ = '"'; break;
      case '\\': *d++ = '\\'; break;
      case '\b': *d++ = 'b'; break;
      case '\t': *d++ = 't'; break;
      case '\n': *d++ = 'n'; break;
      case '\f': *d++ = 'f'; break;
      case '\r': *d++ = 'r'; break;
      default:
        *d++ = 'u';
        *d++ = '0';
        *d++ = '0';
        *d++ = kHex[c >> 4];
        *d++ = kHex[c & 0xF];
        break;
    }
  }
  *d++ = '"';
  done(d);
}

void Writer::scalar(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: literal("null"); return;
    case Kind::Bool: literal(v.as_bool() ? "true" : "false"); return;
    case Kind::Number: {
      char* d = room(32);
      switch (v.num_form()) {
        case NumForm::Int: d = std::to_chars(d, d + 32, v.as_int()).ptr; break;
        case NumForm::UInt: d = std::to_chars(d, d + 32, v.as_uint()).ptr; break;
        case NumForm::Float: d = write_float(d, v.as_float()); break;
      }
      done(d);
      return;
    }
    case Kind::String:
    case Kind::Datetime: string(v.as_string()); return;
    // Only empty containers reach here.
    case Kind::Array: literal("[]"); return;
    case Kind::Object: literal("{}"); return;
  }
}

bool open_container(const Value& v) {
  return (v.is_array() && !v.as_array().empty()) || (v.is_object() && !v.as_object().empty());
}

void Writer::document(const Value& root) {
  if (!open_container(root)) {
    scalar(root);
    return;
  }
  // An explicit stack: results built by interpolation can nest thousands deep.
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  std::vector<Frame> stack;
  stack.reserve(32);
  put(root.is_object() ? '{' : '[');
  stack.push_back({&root, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Value& container = *frame.container;
    bool object = container.is_object();
    std::size_t size = object ? container.as_object().size() : container.as_array().size();
    if (frame.next == size) {
      stack.pop_back();
      newline(stack.size());
      put(object ? '}' : ']');
      continue;
    }
    if (frame.next != 0) put(',');
    newline(stack.size());
    const Value* child;
    if (object) {
      const Map::Entry& member = container.as_object().at_position(frame.next);
      string(member.key.view());
      put(':');
      if (pretty_) put(' ');
      child = &member.value;
    } else {
      child = &container.as_array()[frame.next];
    }
    ++frame.next;
    if (open_container(*child)) {
      put(child->is_object() ? '{' : '[');
      stack.push_back({child, 0});
    } else {
      scalar(*child);
    }
  }
}

}  // namespace

void write(const Value& value, bool pretty, std::string& out) { Writer(out, pretty).document(value); }

}  // namespace plyx::json
