#include "write/toml.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "write/digits.hpp"
#include "write/text_out.hpp"
#include "tree/members.hpp"

namespace plyx::toml {

namespace {

// What a byte means to the choice of a string or key style. Bytes of UTF-8
// sequences above ASCII are plain: they are always written unchanged.
enum ByteClass : unsigned char {
  kControl = 1,  // U+0000 to U+001F except tab and line feed, and U+007F
  kTab = 2,
  kLineFeed = 4,
  kBackslash = 8,
  kDoubleQuote = 16,
  kSingleQuote = 32,
  kBare = 64,  // may appear in a bare key
};

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[static_cast<std::size_t>(c)] = kControl;
  classes[0x7F] = kControl;
  classes['\t'] = kTab;
  classes['\n'] = kLineFeed;
  classes['\\'] = kBackslash;
  classes['"'] = kDoubleQuote;
  classes['\''] = kSingleQuote;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = kBare;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = kBare;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = kBare;
  classes['-'] = kBare;
  classes['_'] = kBare;
  return classes;
}

constexpr std::array<unsigned char, 256> kClasses = make_classes();

unsigned char class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The union of the classes of every byte, and whether all of them are bare.
struct Scan {
  unsigned any = 0;
  bool all_bare = true;
};

Scan scan(std::string_view text) {
  Scan s;
  unsigned all = kBare;
  for (char c : text) {
    unsigned cls = class_of(c);
    s.any |= cls;
    all &= cls;
  }
  s.any &= ~static_cast<unsigned>(kBare);
  s.all_bare = all != 0;
  return s;
}

bool has_run_of_three(std::string_view text, char quote) {
  int run = 0;
  for (char c : text) {
    run = c == quote ? run + 1 : 0;
    if (run == 3) return true;
  }
  return false;
}

// Lets the key rules write into a plain string too (the header path).
struct HeaderText {
  std::string& out;
  void put(char c) { out += c; }
  void put(std::string_view text) { out += text; }
};

template <class Out>
void put_escape(Out& out, char c) {
  switch (c) {
    case '\b': out.put("\\b"); return;
    case '\t': out.put("\\t"); return;
    case '\n': out.put("\\n"); return;
    case '\f': out.put("\\f"); return;
    case '\r': out.put("\\r"); return;
    case '"': out.put("\\\""); return;
    case '\\': out.put("\\\\"); return;
    default: break;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto byte = static_cast<unsigned char>(c);
  const char text[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
  out.put(std::string_view(text, sizeof text));
}

// The body of a basic string. In a multi-line one line feeds stay as they
// are, and a double quote is escaped only as the third of a run, which is
// all it takes for the text never to hold a closing delimiter.
template <class Out>
void put_escaped(Out& out, std::string_view text, bool multi_line) {
  constexpr unsigned kNeedsEscape = kControl | kTab | kLineFeed | kBackslash | kDoubleQuote;
  std::size_t start = 0;
  int quotes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!(class_of(c) & kNeedsEscape)) {
      quotes = 0;
      continue;
    }
    if (multi_line) {
      if (c == '\n') {
        quotes = 0;
        continue;
      }
      if (c == '"') {
        if (++quotes < 3) continue;
        quotes = 0;
      } else {
        quotes = 0;
      }
    }
    out.put(text.substr(start, i - start));
    put_escape(out, c);
    start = i + 1;
  }
  out.put(text.substr(start));
}

template <class Out>
void put_key(Out& out, std::string_view key) {
  Scan s = scan(key);
  if (s.all_bare && !key.empty()) {
    out.put(key);
    return;
  }
  // A line feed is a control character in a key: keys are single-line.
  bool control = s.any & (kControl | kLineFeed);
  if ((s.any & (kBackslash | kDoubleQuote)) && !(s.any & kSingleQuote) && !control) {
    out.put('\'');
    out.put(key);
    out.put('\'');
    return;
  }
  out.put('"');
  put_escaped(out, key, false);
  out.put('"');
}

void put_string(TextOut& out, std::string_view text) {
  unsigned any = scan(text).any;
  if (!(any & (kControl | kBackslash | kLineFeed | kDoubleQuote))) {
    out.put('"');
    if (any & kTab) {
      put_escaped(out, text, false);
    } else {
      out.put(text);
    }
    out.put('"');
    return;
  }
  if (!(any & (kControl | kLineFeed | kSingleQuote))) {
    out.put('\'');
    out.put(text);
    out.put('\'');
    return;
  }
  // A reader drops a line feed right after the opening delimiter, so one is
  // written there whenever the text has lines: the value keeps its first line
  // even when that line is empty.
  std::string_view lead = (any & kLineFeed) ? "\n" : "";
  if (!(any & (kControl | kBackslash)) && !has_run_of_three(text, '"')) {
    out.put("\"\"\"");
    out.put(lead);
    put_escaped(out, text, true);
    out.put("\"\"\"");
    return;
  }
  if (!(any & kControl) && !has_run_of_three(text, '\'')) {
    out.put("'''");
    out.put(lead);
    out.put(text);
    out.put("'''");
    return;
  }
  if (any & kLineFeed) {
    out.put("\"\"\"\n");
    put_escaped(out, text, true);
    out.put("\"\"\"");
  } else {
    out.put('"');
    put_escaped(out, text, false);
    out.put('"');
  }
}

template <class Int>
void put_integer(TextOut& out, Int value) {
  constexpr std::size_t kMax = 20;
  char* to = out.room(kMax);
  out.commit(std::to_chars(to, to + kMax, value).ptr);
}

// Positional notation from the shortest digits that read back as the same
// double, with the zeros filled in here. (Fixed-format to_chars would print
// the exact binary value of 1e100 instead of a 1 and a hundred zeros.)
void put_float(TextOut& out, double value) {
  if (std::isnan(value)) {
    out.put("nan");
    return;
  }
  if (std::signbit(value)) out.put('-');
  if (std::isinf(value)) {
    out.put("inf");
    return;
  }
  ShortestDigits d = shortest_digits(value);
  std::string_view significant = d.text();
  // The first digit stands for 10^exponent.
  if (d.exponent < 0) {
    out.put("0.");
    out.fill(static_cast<std::size_t>(-d.exponent - 1), '0');
    out.put(significant);
    return;
  }
  auto whole = static_cast<std::size_t>(d.exponent) + 1;
  if (whole >= d.count) {
    out.put(significant);
    out.fill(whole - d.count, '0');
    out.put(".0");
    return;
  }
  out.put(significant.substr(0, whole));
  out.put('.');
  out.put(significant.substr(whole));
}

bool is_table_array(const Value& value) {
  if (!is_kind(value, Kind::Array)) return false;
  std::span<const Value> elements = plyx::elements(array_of(value));
  if (elements.empty()) return false;
  for (const Value& element : elements) {
    if (!is_kind(element, Kind::Object)) return false;
  }
  return true;
}

bool is_section(const Value& value) { return is_kind(value, Kind::Object) || is_table_array(value); }

class Writer {
 public:
  Writer(bool pretty, const std::string* null_as, TextOut& out, Annotation* annotation)
      : out_(out), null_as_(null_as), annotation_(annotation), pretty_(pretty) {}

  void value(const Value& v) { inline_value(v); }

  void root(const Map& members) {
    if (has_key_lines(members)) {
      key_lines(members);
      printed_ = true;
    }
    sections(members, true);
  }

 private:
  static bool has_key_lines(const Map& members) {
    for (const MapEntry& member : entries(members)) {
      if (!is_section(member.value)) return true;
    }
    return false;
  }

  // Tables come out in pre-order. A table gets a header unless it is neither
  // an array element nor empty and has only sections as members: then the
  // headers of its sub-tables imply it.
  // `mark`: where the table was written, for its header's comment.
  void table(const Map& members, bool array_element, const Mark* mark) {
    if (array_element || size_of(members) == 0 || has_key_lines(members)) {
      if (printed_) out_.put('\n');
      printed_ = true;
      if (array_element) out_.put('[');
      out_.put('[');
      out_.put(header_);
      if (array_element) out_.put(']');
      out_.put(']');
      comment(mark);
      out_.put('\n');
      key_lines(members);
    }
    sections(members, false);
  }

  void key_lines(const Map& members) {
    auto list = entries(members);
    const Mark* marks = annotation_ != nullptr ? TreeAccess::marks(members) : nullptr;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (out_.stopped()) return;
      const MapEntry& member = list[i];
      if (is_section(member.value)) continue;
      put_key(out_, member.key);
      out_.put(" = ");
      inline_value(member.value);
      comment(marks != nullptr ? marks + i : nullptr);
      out_.put('\n');
    }
  }

  void sections(const Map& members, bool at_root) {
    auto list = entries(members);
    const Mark* marks = annotation_ != nullptr ? TreeAccess::marks(members) : nullptr;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (out_.stopped()) return;
      const MapEntry& member = list[i];
      const Value& value = member.value;
      if (!is_section(value)) continue;
      std::size_t length = header_.size();
      if (!at_root) header_ += '.';
      HeaderText header{header_};
      put_key(header, member.key);
      if (is_kind(value, Kind::Object)) {
        table(object_of(value), false, marks != nullptr ? marks + i : nullptr);
      } else {
        const Array& tables = array_of(value);
        const Mark* element_marks = annotation_ != nullptr ? TreeAccess::marks(tables) : nullptr;
        std::span<const Value> elements = plyx::elements(tables);
        for (std::size_t k = 0; k < elements.size(); ++k) {
          if (out_.stopped()) break;
          table(object_of(elements[k]), true, element_marks != nullptr ? element_marks + k : nullptr);
        }
      }
      header_.resize(length);
    }
  }

  // `  # where`, when annotating and the place is known.
  void comment(const Mark* mark) {
    if (mark != nullptr) [[unlikely]] write_comment(*mark);
  }
  // A comment ends at the line's end and holds no control character but a
  // tab, so any other is shown as `?`.
  [[gnu::noinline]] void write_comment(const Mark& mark) {
    std::string text = annotation_->text(mark);
    if (text.empty()) return;
    for (char& c : text) {
      auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7F) c = '?';
    }
    out_.put("  # ");
    out_.put(text);
  }

  void inline_value(const Value& value) {
    switch (kind_of(value)) {
      case Kind::Bool:
        if (bool_of(value)) {
          out_.put("true");
        } else {
          out_.put("false");
        }
        return;
      case Kind::Number:
        switch (form_of(value)) {
          case NumForm::Int: put_integer(out_, int_of(value)); return;
          case NumForm::UInt: put_integer(out_, uint_of(value)); return;
          case NumForm::Float: put_float(out_, float_of(value)); return;
        }
        return;
      case Kind::String: put_string(out_, text_of(value)); return;
      case Kind::Datetime: out_.put(text_of(value)); return;
      case Kind::Array: inline_array(elements(array_of(value))); return;
      case Kind::Object: inline_table(object_of(value)); return;
      case Kind::Null:
        if (null_as_ != nullptr) {
          put_string(out_, *null_as_);
        } else {
          out_.put("null");
        }
        return;
    }
  }

  // Element lines always start with four spaces, however deep the array.
  void inline_array(std::span<const Value> elements) {
    if (pretty_ && elements.size() >= 2) {
      out_.put('[');
      for (const Value& element : elements) {
        if (out_.stopped()) return;
        out_.put("\n    ");
        inline_value(element);
        out_.put(',');
      }
      out_.put("\n]");
      return;
    }
    out_.put('[');
    bool first = true;
    for (const Value& element : elements) {
      if (out_.stopped()) return;
      if (!first) out_.put(", ");
      first = false;
      inline_value(element);
    }
    out_.put(']');
  }

  void inline_table(const Map& members) {
    if (size_of(members) == 0) {
      out_.put("{}");
      return;
    }
    out_.put('{');
    bool first = true;
    for (const MapEntry& member : entries(members)) {
      if (out_.stopped()) return;
      if (first) {
        out_.put(' ');
      } else {
        out_.put(", ");
      }
      first = false;
      put_key(out_, member.key);
      out_.put(" = ");
      inline_value(member.value);
    }
    out_.put(" }");
  }

  TextOut& out_;
  const std::string* null_as_;
  Annotation* annotation_;
  std::string header_;  // the current table's dotted key path, as written
  bool pretty_;
  bool printed_ = false;
};

}  // namespace

void write_inline(const Value& value, bool pretty, const std::string* null_as, TextOut& out) {
  Writer(pretty, null_as, out, nullptr).value(value);
}

void write(const Value& root, bool pretty, const std::string* null_as, TextOut& out, Annotation* annotation) {
  if (!is_kind(root, Kind::Object)) return;
  Writer(pretty, null_as, out, annotation).root(object_of(root));
}

void write(const Value& root, bool pretty, std::string& out) {
  plyx::StringSink sink;
  sink.text = std::move(out);
  {
    TextOut text(sink);
    write(root, pretty, nullptr, text);
    (void)text.finish(false);
  }
  out = std::move(sink.text);
}

}  // namespace plyx::toml
