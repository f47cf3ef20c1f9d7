#include "write/json.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "read/bytes.hpp"
#include "write/digits.hpp"
#include "tree/members.hpp"
#include "write/text_out.hpp"

namespace plyx::json {

namespace {

// The bytes among the eight at `p` that need an escape (`"`, `\` or a control
// character), flagged as bytes.hpp's word tests flag them. Non-ASCII bytes are
// copied as they are.
inline std::uint64_t escape_hits(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return bytes::equal_to(w, '"') | bytes::equal_to(w, '\\') | bytes::below(w, 0x20);
}

// The first byte at or after `p` that needs an escape, or `end`.
inline const char* find_escape(const char* p, const char* end) noexcept {
  if (end - p >= 16) {
    for (; end - p > 16; p += 16) {
      bytes::Block b = bytes::load(p);
      if (unsigned at = bytes::first((b == '"') | (b == '\\') | (b < 0x20)); at < 16) return p + at;
    }
    // The last block flush with the end; the bytes it shares with the one
    // before are clean, so its first hit is the real one.
    const char* last = end - 16;
    bytes::Block b = bytes::load(last);
    unsigned at = bytes::first((b == '"') | (b == '\\') | (b < 0x20));
    return at < 16 ? last + at : end;
  }
  if (end - p >= 8) {
    if (std::uint64_t hits = escape_hits(p)) return p + (std::countr_zero(hits) >> 3);
    const char* last = end - 8;
    std::uint64_t hits = escape_hits(last);
    return hits ? last + (std::countr_zero(hits) >> 3) : end;
  }
  while (p != end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++p;
  }
  return p;
}

char* write_float(char* d, double v) {
  // The shortest round-trip digits, laid out by the decimal exponent E of the
  // first digit: positional for -5 <= E <= 15, exponent form otherwise.
  ShortestDigits s = shortest_digits(v);
  if (s.negative) *d++ = '-';
  const char* digits = s.digits;
  int n = static_cast<int>(s.count);
  int e = s.exponent;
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

// The layout, apart from the text: the writer provides bracket (open, close
// and comma), newline (pretty only), key (name and colon) and scalar
// (anything that is not an open container), and stopped (the walk ends).
bool open_container(const Value& v) {
  return (is_kind(v, Kind::Array) && size_of(array_of(v)) != 0) || (is_kind(v, Kind::Object) && size_of(object_of(v)) != 0);
}

template <class Out>
void lay_out(const Value& root, bool pretty, Out& sink) {
  if (!open_container(root)) {
    sink.scalar(root);
    return;
  }
  // An explicit stack: results built by interpolation can nest thousands
  // deep. Each frame walks one container's members or elements.
  struct Frame {
    const MapEntry* member;  // objects
    const Value* element;      // arrays
    std::size_t left;
    bool object;
  };
  auto frame_of = [](const Value& v) {
    if (is_kind(v, Kind::Object)) return Frame{entries(object_of(v)).data(), nullptr, size_of(object_of(v)), true};
    return Frame{nullptr, elements(array_of(v)).data(), size_of(array_of(v)), false};
  };
  std::vector<Frame> stack;
  stack.reserve(32);
  sink.bracket(is_kind(root, Kind::Object) ? '{' : '[');
  stack.push_back(frame_of(root));
  bool first = true;
  while (!stack.empty()) {
    if (sink.stopped()) return;
    Frame& frame = stack.back();
    if (frame.left == 0) {
      bool object = frame.object;
      stack.pop_back();
      if (pretty) sink.newline(stack.size());
      sink.bracket(object ? '}' : ']');
      first = false;
      continue;
    }
    if (!first) sink.bracket(',');
    if (pretty) sink.newline(stack.size());
    --frame.left;
    const Value* child;
    if (frame.object) {
      sink.key(frame.member->key.view(), pretty);
      child = &frame.member->value;
      ++frame.member;
    } else {
      child = frame.element++;
    }
    if (open_container(*child)) {
      sink.bracket(is_kind(*child, Kind::Object) ? '{' : '[');
      stack.push_back(frame_of(*child));
      first = true;
    } else {
      sink.scalar(*child);
      first = false;
    }
  }
}

char* write_number(char* d, const Value& v) {
  switch (form_of(v)) {
    case NumForm::Int: return std::to_chars(d, d + 24, int_of(v)).ptr;
    case NumForm::UInt: return std::to_chars(d, d + 24, uint_of(v)).ptr;
    case NumForm::Float: return write_float(d, float_of(v));
  }
  return d;
}

constexpr std::size_t kNumberMax = 32;

std::string_view word(const Value& v) {
  switch (kind_of(v)) {
    case Kind::Null: return "null";
    case Kind::Bool: return bool_of(v) ? "true" : "false";
    case Kind::Array: return "[]";  // only empty containers are scalars here
    case Kind::Object: return "{}";
    default: return {};
  }
}

class Writer {
 public:
  explicit Writer(TextOut& out) : out_(out) {}

  bool stopped() const noexcept { return out_.stopped(); }

  void bracket(char c) { out_.put(c); }
  void newline(std::size_t level) {
    std::size_t n = 1 + 2 * level;
    char* d = out_.room(n);
    *d = '\n';
    std::memset(d + 1, ' ', n - 1);
    out_.commit(d + n);
  }
  void quoted(std::string_view text) { string(text); }
  void key(std::string_view name, bool pretty) {
    string(name);
    if (pretty) {
      out_.put(": ");
    } else {
      out_.put(':');
    }
  }
  void scalar(const Value& v) {
    switch (kind_of(v)) {
      case Kind::Number: {
        char* d = out_.room(kNumberMax);
        out_.commit(write_number(d, v));
        return;
      }
      case Kind::String:
      case Kind::Datetime: string(text_of(v)); return;
      default: out_.put(word(v)); return;
    }
  }

 private:
  void string(std::string_view text);

  TextOut& out_;
};

void Writer::string(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* stop = find_escape(p, end);
  if (stop == end) [[likely]] {
    // Nothing to escape: the text between its quotes in one piece.
    char* d = out_.room(text.size() + 2);
    *d++ = '"';
    bytes::copy(d, p, text.size());
    d += text.size();
    *d++ = '"';
    out_.commit(d);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out_.put('"');
  while (true) {
    out_.put(std::string_view(p, static_cast<std::size_t>(stop - p)));
    p = stop;
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    std::size_t length = 2;
    switch (c) {
      case '"': escape[1] = '"'; break;
      case '\\': escape[1] = '\\'; break;
      case '\b': escape[1] = 'b'; break;
      case '\t': escape[1] = 't'; break;
      case '\n': escape[1] = 'n'; break;
      case '\f': escape[1] = 'f'; break;
      case '\r': escape[1] = 'r'; break;
      default: length = 6; break;
    }
    out_.put(std::string_view(escape, length));
    stop = find_escape(p, end);
  }
  out_.put('"');
}

}  // namespace

void write(const Value& value, bool pretty, TextOut& out) {
  Writer writer(out);
  lay_out(value, pretty, writer);
}

void write_string(std::string_view text, TextOut& out) { Writer(out).quoted(text); }

void write(const Value& value, bool pretty, std::string& out) {
  StringSink sink;
  sink.text = std::move(out);
  {
    TextOut text(sink);
    write(value, pretty, text);
    // The final line feed is the caller's business here.
    (void)text.finish(false);
  }
  out = std::move(sink.text);
}

}  // namespace plyx::json
