#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "digits.hpp"
#include "json/json.hpp"
#include "memory.hpp"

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

// Shared by the sizing pass and the writing pass, so the two cannot disagree
// about the layout. A Sink provides open/close (a bracket), comma, newline
// (pretty only), key (name and colon) and scalar (anything that is not an
// open container).
bool open_container(const Value& v) {
  return (v.is_array() && !v.as_array().empty()) || (v.is_object() && !v.as_object().empty());
}

template <class Sink>
void lay_out(const Value& root, bool pretty, Sink& sink) {
  if (!open_container(root)) {
    sink.scalar(root);
    return;
  }
  // An explicit stack: results built by interpolation can nest thousands
  // deep. Each frame walks one container's members or elements.
  struct Frame {
    const Map::Entry* member;  // objects
    const Value* element;      // arrays
    std::size_t left;
    bool object;
  };
  auto frame_of = [](const Value& v) {
    if (v.is_object()) return Frame{&*v.as_object().begin(), nullptr, v.as_object().size(), true};
    return Frame{nullptr, v.as_array().data(), v.as_array().size(), false};
  };
  std::vector<Frame> stack;
  stack.reserve(32);
  sink.bracket(root.is_object() ? '{' : '[');
  stack.push_back(frame_of(root));
  bool first = true;
  while (!stack.empty()) {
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
      sink.bracket(child->is_object() ? '{' : '[');
      stack.push_back(frame_of(*child));
      first = true;
    } else {
      sink.scalar(*child);
      first = false;
    }
  }
}

// Bytes that a string needs beyond its own: two quotes, one for each short
// escape, five for each \u00XX.
std::size_t escape_overhead(std::string_view text) {
  std::size_t extra = 2;
  const char* p = text.data();
  const char* end = p + text.size();
  while ((p = find_escape(p, end)) != end) {
    unsigned char c = static_cast<unsigned char>(*p++);
    bool short_form =
        c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    extra += short_form ? 1 : 5;
  }
  return extra;
}

char* write_number(char* d, const Value& v) {
  switch (v.num_form()) {
    case NumForm::Int: return std::to_chars(d, d + 24, v.as_int()).ptr;
    case NumForm::UInt: return std::to_chars(d, d + 24, v.as_uint()).ptr;
    case NumForm::Float: return write_float(d, v.as_float());
  }
  return d;
}

constexpr std::size_t kNumberMax = 32;

std::size_t decimal_digits(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 10000) {
    v /= 10000;
    n += 4;
  }
  return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

std::string_view word(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "true" : "false";
    case Kind::Array: return "[]";  // only empty containers are scalars here
    case Kind::Object: return "{}";
    default: return {};
  }
}

// The sizing pass: the output is built in one allocation of exactly the
// right size, with no regrowth copies and no slack (a big document's text is
// a large part of the program's peak memory).
class Measure {
 public:
  std::size_t total = 0;
  void bracket(char) { ++total; }
  void newline(std::size_t level) { total += 1 + 2 * level; }
  void key(std::string_view name, bool pretty) {
    total += name.size() + escape_overhead(name) + (pretty ? 2 : 1);
  }
  void scalar(const Value& v) {
    switch (v.kind()) {
      case Kind::Number: {
        if (v.num_form() == NumForm::Float) {
          char buf[kNumberMax];
          total += static_cast<std::size_t>(write_float(buf, v.as_float()) - buf);
        } else if (v.num_form() == NumForm::Int && v.as_int() < 0) {
          total += 1 + decimal_digits(0 - v.as_uint());
        } else {
          total += decimal_digits(v.as_uint());
        }
        return;
      }
      case Kind::String:
      case Kind::Datetime: {
        std::string_view text = v.as_string();
        total += text.size() + escape_overhead(text);
        return;
      }
      default: total += word(v).size(); return;
    }
  }
};

// The writing pass. room(n) makes sure n more bytes fit; with the sizing pass
// done first it never has to grow, but stays correct if it did.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), used_(out.size()) {}
  ~Writer() { out_.resize(used_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void reserve(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
  }
  void bracket(char c) {
    char* d = room(1);
    *d = c;
    done(d + 1);
  }
  void newline(std::size_t level) {
    std::size_t n = 1 + 2 * level;
    char* d = room(n);
    *d = '\n';
    std::memset(d + 1, ' ', n - 1);
    done(d + n);
  }
  void key(std::string_view name, bool pretty) {
    string(name);
    bracket(':');
    if (pretty) bracket(' ');
  }
  void scalar(const Value& v) {
    switch (v.kind()) {
      case Kind::Number: {
        // Formatted aside: asking room() for the longest number could grow
        // the exactly sized buffer near its end.
        char buf[kNumberMax];
        auto n = static_cast<std::size_t>(write_number(buf, v) - buf);
        char* d = room(n);
        std::memcpy(d, buf, n);
        done(d + n);
        return;
      }
      case Kind::String:
      case Kind::Datetime: string(v.as_string()); return;
      default: {
        std::string_view w = word(v);
        char* d = room(w.size());
        std::memcpy(d, w.data(), w.size());
        done(d + w.size());
        return;
      }
    }
  }

 private:
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) [[unlikely]] grow(n);
    return out_.data() + used_;
  }
  void done(char* d) { used_ = static_cast<std::size_t>(d - out_.data()); }
  void grow(std::size_t n) {
    std::size_t want = std::max(out_.size() + out_.size() / 2, used_ + n);
    // Every byte past used_ is written before it is read: skip the zeroing
    // that resize would do.
    std::size_t before = out_.size();
    out_.resize_and_overwrite(want, [before](char* data, std::size_t size) {
      advise_huge_pages(data + before, size - before);
      return size;
    });
  }
  void string(std::string_view text);

  std::string& out_;
  std::size_t used_;
};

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
    // Exactly this escape, the rest as if plain, and the closing quote: never
    // more than the sizing pass counted.
    done(d);
    d = room(length + static_cast<std::size_t>(end - p) + 1);
    std::memcpy(d, escape, length);
    d += length;
  }
  *d++ = '"';
  done(d);
}

}  // namespace

void write(const Value& value, bool pretty, std::string& out) {
  Measure measure;
  lay_out(value, pretty, measure);
  Writer writer(out);
  // One byte of slack: the caller ends the document with a line feed, which
  // must not cost a reallocation and copy of the whole text.
  writer.reserve(measure.total + 1);
  lay_out(value, pretty, writer);
}

}  // namespace plyx::json
