// The TOML reader: one pass over the text, building Value directly.
//
// Every function returns false after recording the first error; nothing is
// thrown. Recursion happens only for nested arrays and inline tables and
// stops at kMaxDepth, so no input can exhaust the stack. Every read checks
// the end of the text first.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "report/text_position.hpp"
#include "read/datetime.hpp"
#include "read/toml.hpp"
#include "tree/builder.hpp"
#include "read/unicode.hpp"
#include "read/text.hpp"

namespace plyx::toml {

namespace {

enum CharClass : std::uint8_t {
  kBareKey = 1,      // A-Z a-z 0-9 - _
  kDigit = 2,        // 0-9
  kHexDigit = 4,     // 0-9 A-F a-f
  kBasicStop = 8,    // ends the plain run of a basic string: " \ and controls but tab
  kLiteralStop = 16, // ends the plain run of a literal string: ' and controls but tab
  kDatetime = 32,    // may appear in a date-time token
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t v = 0;
    bool digit = c >= '0' && c <= '9';
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (digit || alpha || c == '-' || c == '_') v |= kBareKey;
    if (digit) v |= kDigit;
    if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) v |= kHexDigit;
    bool control = (c < 0x20 && c != '\t') || c == 0x7F;
    if (control || c == '"' || c == '\\') v |= kBasicStop;
    if (control || c == '\'') v |= kLiteralStop;
    if (digit || c == '-' || c == ':' || c == '.' || c == '+' || c == 'Z' || c == 'z' ||
        c == 'T' || c == 't') {
      v |= kDatetime;
    }
    t[static_cast<std::size_t>(c)] = v;
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

inline bool has(char c, CharClass cls) {
  return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}

inline bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// How a table came to exist, which decides what may add to it later. Tables
// missing from the record are inline tables: frozen once written.
enum class TableKind : std::uint8_t {
  Inline,      // `{...}`: nothing may add to it
  Implicit,    // made on the way to a `[header]`; one header may still define it
  Header,      // defined by `[header]`
  Dotted,      // defined by dotted keys; headers may add sub-tables only
  TableArray,  // an array made by `[[header]]` (keyed by its Array)
};

// Kinds keyed by the address of the Map or Array, which stays put while
// the tree grows (a value points at its container, and only the container's
// members move when it grows). Containers are
// at least 8-byte aligned, so a slot packs the address and the kind in one
// word: half the memory, and one cache line holds eight slots.
class TableKinds {
 public:
  TableKinds() : slots_(kInitial, 0), shift_(64 - kInitialBits) {}

  TableKind get(const void* p) const noexcept {
    auto key = reinterpret_cast<std::uintptr_t>(p);
    for (std::size_t i = hash(key);; i = (i + 1) & mask()) {
      std::uintptr_t slot = slots_[i];
      if ((slot & ~kKindBits) == key) return static_cast<TableKind>(slot & kKindBits);
      if (slot == 0) return TableKind::Inline;
    }
  }

  void set(const void* p, TableKind kind) {
    auto key = reinterpret_cast<std::uintptr_t>(p);
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::uintptr_t& slot = find_slot(key);
    if (slot == 0) ++count_;
    slot = key | static_cast<std::uintptr_t>(kind);
  }

 private:
  static constexpr std::uintptr_t kKindBits = 7;
  static constexpr unsigned kInitialBits = 6;
  static constexpr std::size_t kInitial = std::size_t{1} << kInitialBits;

  // Fibonacci hashing: the top bits of the product mix every address bit.
  std::size_t hash(std::uintptr_t key) const noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  std::size_t mask() const noexcept { return slots_.size() - 1; }
  std::uintptr_t& find_slot(std::uintptr_t key) noexcept {
    std::size_t i = hash(key);
    while (slots_[i] != 0 && (slots_[i] & ~kKindBits) != key) i = (i + 1) & mask();
    return slots_[i];
  }
  void grow() {
    std::vector<std::uintptr_t> old = std::move(slots_);
    slots_.assign(old.size() * 2, 0);
    --shift_;
    for (std::uintptr_t slot : old) {
      if (slot != 0) find_slot(slot & ~kKindBits) = slot;
    }
  }

  std::vector<std::uintptr_t> slots_;
  unsigned shift_;
  std::size_t count_ = 0;
};

// A token of the text in backquotes for a message, cut short if long.
std::string token(const char* begin, const char* end) {
  constexpr std::ptrdiff_t kLimit = 40;
  if (end - begin <= kLimit) return "`" + std::string(begin, end) + "`";
  return "`" + std::string(begin, begin + kLimit) + "...`";
}

// The power of ten of the first significant digit of a decimal float text
// such as `-0.00123e-400` (here -403), the exponent saturated far beyond any
// double. Zero for a text with no significant digit.
long decimal_magnitude(std::string_view text) {
  long integer_digits = 0, fraction_zeros = 0, exponent = 0;
  bool in_fraction = false, significant = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    char c = text[i];
    if (c == '.') {
      in_fraction = true;
    } else if (c >= '0' && c <= '9') {
      significant = significant || c != '0';
      if (!in_fraction && significant) ++integer_digits;
      if (in_fraction && !significant) ++fraction_zeros;
    }
  }
  if (!significant) return 0;
  bool negative_exponent = false;
  for (++i; i < text.size(); ++i) {
    if (text[i] == '-') negative_exponent = true;
    if (text[i] >= '0' && text[i] <= '9' && exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
  }
  if (negative_exponent) exponent = -exponent;
  return (integer_digits > 0 ? integer_digits - 1 : -(fraction_zeros + 1)) + exponent;
}

// One part of a dotted key: where it starts in the text (for messages), and
// its text, either in the source or in the reader's key buffer (escapes).
struct KeyPart {
  std::size_t pos;
  std::size_t offset;
  std::size_t length;
  bool in_buffer;
};

class Reader {
 public:
  Reader(std::string_view text, Builder& builder, const ReadOptions& options)
      : builder_(builder),
        track_(builder.tracking()),
        begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        share_(options.share),
        checked_(options.checked) {}

  // TOML has no null and no integer above the signed range, and the reader
  // writes only date-times it has parsed: an inf or a nan is all it may bring
  // that an output format cannot hold.
  Facts facts() const noexcept {
    Facts f = Facts::none();
    if (non_finite_) f.may_hold |= Facts::kNonFinite;
    return f;
  }

  std::expected<Value, ReadError> run();

 private:
  // Errors ------------------------------------------------------------------
  bool fail(const char* at, std::string description) {
    error_pos_ = static_cast<std::size_t>(at - begin_);
    error_description_ = std::move(description);
    return false;
  }
  std::string found(const char* at) const;
  bool expected(const char* at, const char* what) {
    return fail(at, std::string("expected ") + what + ", found " + found(at));
  }
  ReadError make_error() const;

  // Layout ------------------------------------------------------------------
  bool at_end() const { return p_ >= end_; }
  bool at_newline() const {
    return p_ < end_ && (*p_ == '\n' || (*p_ == '\r' && p_ + 1 < end_ && p_[1] == '\n'));
  }
  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
  }
  bool skip_comment();
  bool skip_newline();
  bool end_of_line(const char* after);
  bool skip_ws_comments_newlines();

  // Keys and tables ---------------------------------------------------------
  bool key();
  bool simple_key();
  std::string_view part_text(const KeyPart& part) const {
    const char* base = part.in_buffer ? key_buffer_.data() : begin_;
    return {base + part.offset, part.length};
  }
  // The first `count` parts of the last key; with `absolute`, a key/value
  // pair's key is prefixed by its section's header (outside inline tables).
  std::string render_key(std::size_t count, bool absolute = false) const;
  bool header();
  // The steps of header(), after its key is read into parts_. The table the
  // last key goes into, into `table` and its depth into `depth`: each key
  // before the last names a table on the way, made (implicitly) if missing.
  bool header_parent(Map*& table, std::size_t& depth);
  // The new section, named by the last key inside `parent` (at `depth`):
  // `[[...]]` appends a table to an array of tables, made if missing; `[...]`
  // defines a table, made if missing, or implied by an earlier header.
  bool open_table_array(Map& parent, std::size_t depth);
  bool open_table(Map& parent, std::size_t depth);
  bool keyval(Map& table, std::size_t depth);

  // Values ------------------------------------------------------------------
  bool value(Value& out, std::size_t depth);
  bool basic_string(std::string_view& out, std::string& scratch, bool& escaped);
  bool ml_basic_string(std::string& out);
  bool literal_string(std::string_view& out);
  bool ml_literal_string(std::string_view& out, std::string& scratch);
  bool escape(std::string& out);
  bool string_control(const char* at, const char* what);
  bool number(Value& out);
  // The steps of number(), once past the sign (`start` is where the number
  // begins, for messages): `inf` or `nan`; the integer part of a decimal,
  // its value into `acc` with `overflow` set past 64 bits; a run of digits
  // and underscores, the fraction's or the exponent's, `what` naming it when
  // it has no digit.
  bool special_float(Value& out, const char* start, bool negative);
  bool decimal_integer(const char* start, std::uint64_t& acc, bool& overflow);
  bool digit_run(const char* what);
  bool radix_integer(Value& out, const char* start);
  bool float_value(Value& out, const char* start, const char* end);
  bool datetime(Value& out);
  bool array(Value& out, std::size_t depth);
  bool inline_table(Value& out, std::size_t depth);
  bool inline_members(Map& members, const char* open, std::size_t depth);
  bool too_deep(const char* at);
  // Room for two keys from the start: most tables hold a few, and a larger
  // start costs more memory than the regrowths it saves.
  Value new_table() { return builder_.object(2); }
  // Where a value written at `at` came from, when values are marked.
  Mark mark_at(const char* at) const noexcept { return builder_.mark(static_cast<std::uint32_t>(at - begin_)); }
  // A new member of `table`, marked as written at `at` when values are.
  [[gnu::always_inline]] Value& add(Map& table, Key&& name, Value&& value, const char* at) {
    return builder_.append_read(table, std::move(name), std::move(value), static_cast<std::uint32_t>(at - begin_));
  }
  // The mark of the member `v` of `table`, to move it to a later place.
  void remark(Map& table, const Value* v, const char* at) {
    if (Mark* mark = Builder::mark_of(table, v)) *mark = mark_at(at);
  }
  // A string or key from `text`: pointing into the document's text when it is
  // a piece of it and sharing is allowed, a copy otherwise (a scratch buffer
  // is reused).
  bool in_text(std::string_view text) const noexcept { return text.data() >= begin_ && text.data() < end_; }
  Value string(std::string_view text) const {
    return share_ && in_text(text) ? Builder::shared_string(text) : builder_.string(text);
  }
  Key key(std::string_view text) { return share_ && in_text(text) ? Builder::shared_key(text) : builder_.key(text); }

  Builder& builder_;
  bool track_;  // values are marked with where they start
  const char* header_at_ = nullptr;  // the `[` of the header being read
  const char* begin_;
  const char* p_;
  const char* end_;
  bool share_;
  bool checked_;  // the text is known to be UTF-8
  bool non_finite_ = false;  // an inf or a nan was read

  TableKinds kinds_;
  Map* root_map_ = nullptr;
  Map* section_ = nullptr;
  std::size_t section_depth_ = 1;
  std::vector<std::string> section_path_;  // for messages only
  std::size_t inline_level_ = 0;

  std::vector<KeyPart> parts_;
  std::string key_buffer_;
  std::string scratch_;
  std::string number_buffer_;
  std::string datetime_buffer_;
  std::vector<Value> elements_;  // elements of the arrays being read, innermost last
  std::vector<Mark> element_marks_;  // beside elements_, when values are marked

  std::size_t error_pos_ = 0;
  std::string error_description_;
};

// Messages --------------------------------------------------------------------

std::string Reader::found(const char* at) const {
  if (at >= end_) return "the end of the document";
  auto c = static_cast<unsigned char>(*at);
  if (c == '\n' || (c == '\r' && at + 1 < end_ && at[1] == '\n')) return "the end of the line";
  if (c == '\r') return "a carriage return without a line feed";
  if (is_control(c)) return "control character " + unicode::name(c);
  if (has(*at, kBareKey)) {
    // A whole word reads better than its first letter: found `falsify`.
    const char* q = at;
    while (q < end_ && q - at < 40 && has(*q, kBareKey)) ++q;
    return "`" + std::string(at, static_cast<std::size_t>(q - at)) + "`";
  }
  if (c < 0x80) return std::string("`") + static_cast<char>(c) + "`";
  std::string_view rest(at, static_cast<std::size_t>(end_ - at));
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len > rest.size() || !utf8::valid(rest.substr(0, len))) return "an invalid UTF-8 byte";
  return "`" + std::string(rest.substr(0, len)) + "`";
}

std::string Reader::render_key(std::size_t count, bool absolute) const {
  std::vector<std::string_view> names;
  if (absolute && inline_level_ == 0) {
    names.assign(section_path_.begin(), section_path_.end());
  }
  for (std::size_t i = 0; i < count && i < parts_.size(); ++i) names.push_back(part_text(parts_[i]));
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '.';
    std::string_view text = names[i];
    bool bare = !text.empty();
    for (char c : text) bare = bare && has(c, kBareKey);
    if (bare) {
      out += text;
      continue;
    }
    out += '"';
    for (char c : text) {
      auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (is_control(u)) {
        out += "\\u00";
        out += "0123456789ABCDEF"[u >> 4];
        out += "0123456789ABCDEF"[u & 0xF];
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out;
}

ReadError Reader::make_error() const {
  std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
  TextPosition at = text_position(text, error_pos_);
  ReadError error;
  error.line = at.line;
  error.column = at.column;
  // The line as printable text: bad bytes and control characters become
  // U+FFFD so that the message itself is clean UTF-8.
  std::string_view line = text.substr(at.line_begin, at.line_end - at.line_begin);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string shown;
  shown.reserve(line.size());
  while (!line.empty()) {
    std::size_t bad = utf8::first_invalid(line);
    std::string_view good = line.substr(0, bad);
    for (char c : good) {
      if (is_control(static_cast<unsigned char>(c))) {
        shown += "\xEF\xBF\xBD";
      } else {
        shown += c;
      }
    }
    if (bad == line.size()) break;
    shown += "\xEF\xBF\xBD";
    line.remove_prefix(bad + 1);
    while (!line.empty() && (static_cast<unsigned char>(line.front()) & 0xC0) == 0x80) {
      line.remove_prefix(1);
    }
  }
  error.line_text = std::move(shown);
  error.line_cut = at.line_cut;
  error.description = error_description_;
  return error;
}

// Layout ----------------------------------------------------------------------

bool Reader::skip_comment() {
  ++p_;  // the `#`
  while (p_ < end_) {
    auto c = static_cast<unsigned char>(*p_);
    if (c >= 0x20 && c != 0x7F) {
      ++p_;
    } else if (c == '\t') {
      ++p_;
    } else if (c == '\n' || at_newline()) {
      return true;
    } else {
      return fail(p_, "comments cannot hold " + found(p_));
    }
  }
  return true;
}

bool Reader::skip_newline() {
  if (p_ < end_ && *p_ == '\n') {
    ++p_;
    return true;
  }
  if (at_newline()) {
    p_ += 2;
    return true;
  }
  return false;
}

// After a key/value pair or a header: blanks, a comment, then a line end.
bool Reader::end_of_line(const char* after) {
  skip_ws();
  if (p_ < end_ && *p_ == '#' && !skip_comment()) return false;
  if (at_end() || skip_newline()) return true;
  return fail(p_, std::string("expected the end of the line after ") + after + ", found " +
                      found(p_));
}

bool Reader::skip_ws_comments_newlines() {
  while (p_ < end_) {
    char c = *p_;
    if (c == ' ' || c == '\t' || c == '\n') {
      ++p_;
    } else if (c == '#') {
      if (!skip_comment()) return false;
    } else if (c == '\r' && at_newline()) {
      p_ += 2;
    } else {
      break;
    }
  }
  return true;
}

bool Reader::too_deep(const char* at) {
  return fail(at, "nested too deeply: arrays, inline tables and tables nest at most " +
                      std::to_string(kMaxDepth) + " levels");
}

// Keys ------------------------------------------------------------------------

bool Reader::simple_key() {
  const char* start = p_;
  if (p_ < end_ && has(*p_, kBareKey)) {
    while (p_ < end_ && has(*p_, kBareKey)) ++p_;
    parts_.push_back({static_cast<std::size_t>(start - begin_),
                      static_cast<std::size_t>(start - begin_),
                      static_cast<std::size_t>(p_ - start), false});
    return true;
  }
  if (p_ < end_ && (*p_ == '"' || *p_ == '\'')) {
    if (end_ - p_ >= 3 && p_[1] == *p_ && p_[2] == *p_) {
      return fail(p_, "a key cannot be a multi-line string");
    }
    std::string_view text;
    bool escaped = false;
    if (*p_ == '"') {
      if (!basic_string(text, scratch_, escaped)) return false;
    } else {
      if (!literal_string(text)) return false;
    }
    // A key without escapes is a slice of the text; one with escapes lives
    // in the key buffer.
    if (!escaped) {
      parts_.push_back({static_cast<std::size_t>(start - begin_),
                        static_cast<std::size_t>(text.data() - begin_), text.size(), false});
    } else {
      parts_.push_back({static_cast<std::size_t>(start - begin_),
                        key_buffer_.size(), text.size(), true});
      key_buffer_ += text;
    }
    return true;
  }
  return expected(p_, "a key");
}

// simple-key *( ws "." ws simple-key ), leaving the blanks after it.
bool Reader::key() {
  parts_.clear();
  key_buffer_.clear();
  while (true) {
    if (parts_.size() >= kMaxDepth) return too_deep(p_);
    if (!simple_key()) return false;
    skip_ws();
    if (p_ >= end_ || *p_ != '.') return true;
    ++p_;
    skip_ws();
  }
}

// `[a.b]` or `[[a.b]]`: walks from the root and makes the new section.
bool Reader::header() {
  header_at_ = p_;
  bool table_array = p_ + 1 < end_ && p_[1] == '[';
  p_ += table_array ? 2 : 1;
  skip_ws();
  if (!key()) return false;
  if (p_ >= end_ || *p_ != ']') return expected(p_, table_array ? "`]]`" : "`]`");
  ++p_;
  if (table_array) {
    if (p_ >= end_ || *p_ != ']') return expected(p_, "`]]`");
    ++p_;
  }

  Map* parent = nullptr;
  std::size_t depth = 0;
  if (!header_parent(parent, depth)) return false;
  if (!(table_array ? open_table_array(*parent, depth) : open_table(*parent, depth))) return false;
  section_path_.resize(parts_.size());
  for (std::size_t i = 0; i < parts_.size(); ++i) section_path_[i].assign(part_text(parts_[i]));
  return end_of_line(table_array ? "an array-of-tables header" : "a table header");
}

bool Reader::header_parent(Map*& table, std::size_t& depth) {
  table = root_map_;
  depth = 1;
  const std::size_t last = parts_.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    const char* at = begin_ + parts_[i].pos;
    std::string_view name = part_text(parts_[i]);
    Value* v = TreeAccess::find(*table, name);
    if (v == nullptr) {
      if (depth + 1 > kMaxDepth) return too_deep(at);
      Value& made = add(*table, key(name), new_table(), header_at_);
      table = &TreeAccess::object(made);
      kinds_.set(table, TableKind::Implicit);
      depth += 1;
    } else if (is_kind(*v, Kind::Object)) {
      table = &TreeAccess::object(*v);
      if (kinds_.get(table) == TableKind::Inline) {
        return fail(at, "cannot add to `" + render_key(i + 1) +
                            "`: it is an inline table, complete where it is written");
      }
      depth += 1;
    } else if (is_kind(*v, Kind::Array) && kinds_.get(&array_of(*v)) == TableKind::TableArray) {
      // A header inside an array of tables goes to its latest element.
      if (depth + 2 > kMaxDepth) return too_deep(at);
      table = &TreeAccess::object(TreeAccess::back(TreeAccess::array(*v)));
      depth += 2;
    } else if (is_kind(*v, Kind::Array)) {
      return fail(at, "cannot add to `" + render_key(i + 1) +
                          "`: it is an array value, not a table");
    } else {
      return fail(at, "cannot add to `" + render_key(i + 1) + "`: it is a " + kind_name(*v) +
                          ", not a table");
    }
  }
  return true;
}

bool Reader::open_table_array(Map& parent, std::size_t depth) {
  const char* at = begin_ + parts_.back().pos;
  std::string_view name = part_text(parts_.back());
  Value* v = TreeAccess::find(parent, name);
  auto path = [&] { return render_key(parts_.size()); };
  Array* elements = nullptr;
  if (v == nullptr) {
    if (depth + 2 > kMaxDepth) return too_deep(at);
    Value& made = add(parent, key(name), builder_.array(), header_at_);
    elements = &TreeAccess::array(made);
    kinds_.set(elements, TableKind::TableArray);
  } else if (is_kind(*v, Kind::Array) && kinds_.get(&array_of(*v)) == TableKind::TableArray) {
    if (depth + 2 > kMaxDepth) return too_deep(at);
    elements = &TreeAccess::array(*v);
  } else if (is_kind(*v, Kind::Array)) {
    return fail(at, "cannot append to `" + path() + "` with `[[" + path() +
                        "]]`: it is an array value, complete where it is written");
  } else if (is_kind(*v, Kind::Object)) {
    return fail(at, "`" + path() + "` is already a table; it cannot also be an array of tables");
  } else {
    return fail(at, "`" + path() + "` is already a " + kind_name(*v) + "; it cannot also be an array of tables");
  }
  // The element needs no record: only its array is ever looked up, and
  // dotted keys cannot reach into arrays.
  builder_.append(*elements, new_table(), mark_at(header_at_));
  section_ = &TreeAccess::object(TreeAccess::back(*elements));
  section_depth_ = depth + 2;
  return true;
}

bool Reader::open_table(Map& parent, std::size_t depth) {
  const char* at = begin_ + parts_.back().pos;
  std::string_view name = part_text(parts_.back());
  Value* v = TreeAccess::find(parent, name);
  auto path = [&] { return render_key(parts_.size()); };
  if (v == nullptr) {
    if (depth + 1 > kMaxDepth) return too_deep(at);
    Value& made = add(parent, key(name), new_table(), header_at_);
    section_ = &TreeAccess::object(made);
    kinds_.set(section_, TableKind::Header);
  } else if (is_kind(*v, Kind::Object)) {
    Map* existing = &TreeAccess::object(*v);
    switch (kinds_.get(existing)) {
      case TableKind::Implicit: break;
      case TableKind::Header:
        return fail(at, "table `" + path() + "` is defined twice");
      case TableKind::Dotted:
        return fail(at, "table `" + path() + "` is already defined by dotted keys");
      default:
        return fail(at, "table `" + path() + "` is already defined as an inline table");
    }
    // Made on the way to an earlier header; from here it is this header's.
    kinds_.set(existing, TableKind::Header);
    remark(parent, v, header_at_);
    section_ = existing;
  } else if (is_kind(*v, Kind::Array) && kinds_.get(&array_of(*v)) == TableKind::TableArray) {
    return fail(at, "`" + path() + "` is an array of tables; `[[" + path() + "]]` adds an element to it");
  } else {
    return fail(at, "`" + path() + "` is already " +
                        (is_kind(*v, Kind::Array) ? std::string("an array") : "a " + std::string(kind_name(*v))) +
                        "; it cannot also be a table");
  }
  section_depth_ = depth + 1;
  return true;
}

// key = value, into `table` (at `depth`), creating the tables of a dotted key.
bool Reader::keyval(Map& root, std::size_t depth) {
  if (!key()) return false;
  if (p_ >= end_ || *p_ != '=') return expected(p_, "`=` after the key");
  ++p_;
  skip_ws();

  Map* table = &root;
  const std::size_t last = parts_.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    const char* at = begin_ + parts_[i].pos;
    std::string_view name = part_text(parts_[i]);
    Value* v = TreeAccess::find(*table, name);
    if (v == nullptr) {
      if (depth + 1 > kMaxDepth) return too_deep(at);
      Value& made = add(*table, key(name), new_table(), at);
      table = &TreeAccess::object(made);
      kinds_.set(table, TableKind::Dotted);
    } else if (is_kind(*v, Kind::Object)) {
      table = &TreeAccess::object(*v);
      switch (kinds_.get(table)) {
        case TableKind::Dotted: break;
        case TableKind::Implicit: kinds_.set(table, TableKind::Dotted); break;
        case TableKind::Header:
          return fail(at, "cannot add to table `" + render_key(i + 1, true) +
                              "` with dotted keys: it is defined by a table header");
        default:
          return fail(at, "cannot add to `" + render_key(i + 1, true) +
                              "`: it is an inline table, complete where it is written");
      }
    } else {
      return fail(at, "cannot add to `" + render_key(i + 1, true) + "`: it is " +
                          (is_kind(*v, Kind::Array) ? std::string("an array") : "a " + std::string(kind_name(*v))) +
                          ", not a table");
    }
    depth += 1;
  }

  std::string_view name = part_text(parts_[last]);
  if (Value* v = TreeAccess::find(*table, name)) {
    const char* at = begin_ + parts_[last].pos;
    if (is_kind(*v, Kind::Object) || is_kind(*v, Kind::Array)) {
      return fail(at, "duplicate key `" + render_key(parts_.size(), true) + "`: it is already " +
                          (is_kind(*v, Kind::Object) ? "a table" : "an array"));
    }
    return fail(at, "duplicate key `" + render_key(parts_.size(), true) + "`");
  }
  // The key text may live in the key buffer, which nested values reuse.
  Key stored = key(name);
  Value parsed;
  const char* at = p_;
  if (!value(parsed, depth + 1)) return false;
  add(*table, std::move(stored), std::move(parsed), at);
  return true;
}

// Strings ---------------------------------------------------------------------

bool Reader::string_control(const char* at, const char* what) {
  auto c = static_cast<unsigned char>(*at);
  if (c == '\n' || at_newline()) {
    return fail(at, std::string(what) + " must end on the line where it starts");
  }
  if (c == '\r') return fail(at, std::string(what) + " cannot hold a carriage return alone");
  return fail(at, std::string(what) + " cannot hold control character " + unicode::name(c) +
                      "; write it as an escape");
}

bool Reader::escape(std::string& out) {
  const char* at = p_;
  ++p_;  // the backslash
  if (p_ >= end_) return fail(at, "incomplete escape sequence at the end of the document");
  char c = *p_++;
  int hex_digits = 0;
  switch (c) {
    case 'b': out += '\b'; return true;
    case 't': out += '\t'; return true;
    case 'n': out += '\n'; return true;
    case 'f': out += '\f'; return true;
    case 'r': out += '\r'; return true;
    case 'e': out += '\x1B'; return true;
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case 'x': hex_digits = 2; break;
    case 'u': hex_digits = 4; break;
    case 'U': hex_digits = 8; break;
    default: {
      auto u = static_cast<unsigned char>(c);
      if (u >= 0x21 && u < 0x7F) {
        return fail(at, std::string("unknown escape sequence `\\") + c + "`");
      }
      p_ = at + 1;
      return fail(at, "unknown escape sequence: `\\` followed by " + found(p_));
    }
  }
  std::uint32_t cp = 0;
  for (int k = 0; k < hex_digits; ++k) {
    if (p_ >= end_ || !has(*p_, kHexDigit)) {
      return fail(at, "`\\" + std::string(1, c) + "` needs " + std::to_string(hex_digits) +
                          " hexadecimal digits");
    }
    char h = *p_++;
    std::uint32_t d = h <= '9' ? static_cast<std::uint32_t>(h - '0')
                               : static_cast<std::uint32_t>((h | 0x20) - 'a' + 10);
    cp = cp * 16 + d;
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return fail(at, "escape `" + std::string(at, static_cast<std::size_t>(p_ - at)) +
                        "` is not a Unicode scalar value");
  }
  unicode::append_utf8(out, cp);
  return true;
}

// "..." on one line. Without escapes `out` is a slice of the text.
bool Reader::basic_string(std::string_view& out, std::string& scratch, bool& escaped) {
  const char* open = p_;
  ++p_;
  const char* start = p_;
  while (p_ < end_ && !has(*p_, kBasicStop)) ++p_;
  if (p_ < end_ && *p_ == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    escaped = false;
    return true;
  }
  escaped = true;
  scratch.assign(start, p_);
  while (true) {
    if (p_ >= end_) return fail(open, "this string is not closed: expected `\"`");
    char c = *p_;
    if (c == '"') {
      ++p_;
      out = scratch;
      return true;
    }
    if (c == '\\') {
      if (!escape(scratch)) return false;
    } else if (is_control(static_cast<unsigned char>(c))) {
      if (c == '\n' || at_newline()) return fail(open, "this string is not closed: expected `\"`");
      return string_control(p_, "a string");
    } else {
      start = p_;
      while (p_ < end_ && !has(*p_, kBasicStop)) ++p_;
      scratch.append(start, p_);
    }
  }
}

bool Reader::ml_basic_string(std::string& out) {
  const char* open = p_;
  p_ += 3;
  skip_newline();  // a line end right after the opening quotes is trimmed
  out.clear();
  while (true) {
    const char* start = p_;
    while (p_ < end_ && !has(*p_, kBasicStop)) ++p_;
    out.append(start, p_);
    if (p_ >= end_) return fail(open, "this multi-line string is not closed: expected `\"\"\"`");
    char c = *p_;
    if (c == '"') {
      std::size_t run = 0;
      while (p_ < end_ && *p_ == '"') {
        ++p_;
        ++run;
      }
      if (run < 3) {
        out.append(run, '"');
        continue;
      }
      if (run > 5) {
        return fail(p_ - run + 5, "three quotes in a row inside a multi-line string must be escaped");
      }
      out.append(run - 3, '"');
      return true;
    }
    if (c == '\\') {
      // A backslash at the end of a line trims the line end and every blank
      // and line end after it.
      const char* q = p_ + 1;
      while (q < end_ && (*q == ' ' || *q == '\t')) ++q;
      if (q < end_ && (*q == '\n' || (*q == '\r' && q + 1 < end_ && q[1] == '\n'))) {
        p_ = q;
        while (p_ < end_) {
          if (*p_ == ' ' || *p_ == '\t' || *p_ == '\n') {
            ++p_;
          } else if (at_newline()) {
            p_ += 2;
          } else {
            break;
          }
        }
        continue;
      }
      if (!escape(out)) return false;
      continue;
    }
    if (c == '\n') {
      out += '\n';
      ++p_;
    } else if (at_newline()) {
      out += '\n';  // line ends become line feeds
      p_ += 2;
    } else {
      return string_control(p_, "a multi-line string");
    }
  }
}

bool Reader::literal_string(std::string_view& out) {
  const char* open = p_;
  ++p_;
  const char* start = p_;
  while (p_ < end_ && !has(*p_, kLiteralStop)) ++p_;
  if (p_ < end_ && *p_ == '\'') {
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }
  if (p_ >= end_ || *p_ == '\n' || at_newline()) {
    return fail(open, "this literal string is not closed: expected `'`");
  }
  return string_control(p_, "a literal string");
}

bool Reader::ml_literal_string(std::string_view& out, std::string& scratch) {
  const char* open = p_;
  p_ += 3;
  skip_newline();
  const char* start = p_;
  bool normalised = false;  // switched to `scratch` after a CRLF
  scratch.clear();
  while (true) {
    const char* run_start = p_;
    while (p_ < end_ && !has(*p_, kLiteralStop)) ++p_;
    if (normalised) scratch.append(run_start, p_);
    if (p_ >= end_) {
      return fail(open, "this multi-line literal string is not closed: expected `'''`");
    }
    char c = *p_;
    if (c == '\'') {
      std::size_t run = 0;
      while (p_ < end_ && *p_ == '\'') {
        ++p_;
        ++run;
      }
      if (run < 3) {
        if (normalised) scratch.append(run, '\'');
        continue;
      }
      if (run > 5) {
        return fail(p_ - run + 5,
                    "three apostrophes in a row cannot appear inside a multi-line literal string");
      }
      if (normalised) {
        scratch.append(run - 3, '\'');
        out = scratch;
      } else {
        out = std::string_view(start, static_cast<std::size_t>(p_ - 3 - start));
      }
      return true;
    }
    if (c == '\n') {
      if (normalised) scratch += '\n';
      ++p_;
    } else if (at_newline()) {
      if (!normalised) {
        scratch.assign(start, p_);
        normalised = true;
      }
      scratch += '\n';
      p_ += 2;
    } else {
      return string_control(p_, "a multi-line literal string");
    }
  }
}

// Numbers ---------------------------------------------------------------------

bool Reader::radix_integer(Value& out, const char* start) {
  char prefix = p_[1];
  unsigned shift = prefix == 'x' ? 4 : prefix == 'o' ? 3 : 1;
  const char* name = prefix == 'x' ? "hexadecimal" : prefix == 'o' ? "octal" : "binary";
  p_ += 2;
  std::uint64_t acc = 0;
  bool any = false;
  while (p_ < end_) {
    char c = *p_;
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (shift == 4 && has(c, kHexDigit)) {
      d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else if (c == '_' && any && p_ + 1 < end_ && has(p_[1], kHexDigit)) {
      ++p_;
      continue;
    } else if (c == '_') {
      return fail(p_, "an underscore in a number must sit between two digits");
    } else {
      break;
    }
    if (d >= (1u << shift)) {
      return fail(p_, std::string("`") + c + "` is not a " + name + " digit");
    }
    if (acc >> (63 - shift) != 0) {
      const char* q = p_;
      while (q < end_ && (has(*q, kHexDigit) || *q == '_')) ++q;
      return fail(start, "integer " + token(start, q) +
                             " does not fit in a 64-bit signed integer");
    }
    acc = (acc << shift) | d;
    any = true;
    ++p_;
  }
  if (!any) return fail(p_, std::string("expected a ") + name + " digit after `0" + prefix + "`");
  out = Value::integer(static_cast<std::int64_t>(acc));
  return true;
}

bool Reader::float_value(Value& out, const char* start, const char* end) {
  // from_chars takes neither underscores nor a leading `+`; a `+` in the
  // exponent means nothing either.
  std::string& cleaned = number_buffer_;
  cleaned.clear();
  for (const char* q = start; q < end; ++q) {
    if (*q != '_' && *q != '+') cleaned += *q;
  }
  double value = 0;
  const char* first = cleaned.data();
  const char* last = first + cleaned.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double's range: an error if too big, zero if too small, as
    // the digits past a double's precision are lost anyway.
    if (decimal_magnitude(cleaned) >= 0) {
      return fail(start, "float " + token(start, end) + " is out of range for a 64-bit float");
    }
    out = Value::floating(cleaned[0] == '-' ? -0.0 : 0.0);
    return true;
  }
  if (ec != std::errc() || ptr != last) {
    return fail(start, "invalid float " + token(start, end));
  }
  out = Value::floating(value);
  return true;
}

bool Reader::number(Value& out) {
  const char* start = p_;
  bool negative = false, sign = false;
  if (*p_ == '+' || *p_ == '-') {
    negative = *p_ == '-';
    sign = true;
    ++p_;
  }
  if (p_ < end_ && (*p_ == 'i' || *p_ == 'n')) return special_float(out, start, negative);
  if (p_ >= end_ || !has(*p_, kDigit)) return expected(p_, "a digit");
  if (*p_ == '0' && p_ + 1 < end_ && (p_[1] == 'x' || p_[1] == 'o' || p_[1] == 'b')) {
    if (sign) return fail(start, "hexadecimal, octal and binary integers cannot have a sign");
    return radix_integer(out, start);
  }

  std::uint64_t acc = 0;
  bool overflow = false;
  if (!decimal_integer(start, acc, overflow)) return false;
  bool is_float = false;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (!digit_run("a digit after the decimal point")) return false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digit_run("a digit in the exponent")) return false;
  }
  if (is_float) return float_value(out, start, p_);

  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (overflow || acc > kMax + (negative ? 1 : 0)) {
    return fail(start, "integer " + token(start, p_) +
                           " does not fit in a 64-bit signed integer");
  }
  out = Value::integer(negative ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc));
  return true;
}

bool Reader::special_float(Value& out, const char* start, bool negative) {
  bool inf = *p_ == 'i';
  if (end_ - p_ >= 3 && std::memcmp(p_, inf ? "inf" : "nan", 3) == 0) {
    p_ += 3;
    double v = inf ? std::numeric_limits<double>::infinity()
                   : std::numeric_limits<double>::quiet_NaN();
    out = Value::floating(std::copysign(v, negative ? -1.0 : 1.0));
    non_finite_ = true;
    return true;
  }
  return expected(start, "a value");
}

// Read into an accumulator on the way, for the integer that most numbers are.
bool Reader::decimal_integer(const char* start, std::uint64_t& acc, bool& overflow) {
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && (has(*p_, kDigit) || *p_ == '_')) {
      return fail(start, "leading zeros are not allowed in a number");
    }
    return true;
  }
  while (p_ < end_) {
    char c = *p_;
    if (has(c, kDigit)) {
      auto d = static_cast<std::uint64_t>(c - '0');
      if (acc > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      acc = acc * 10 + d;
      ++p_;
    } else if (c == '_') {
      if (p_ + 1 >= end_ || !has(p_[1], kDigit)) {
        return fail(p_, "an underscore in a number must sit between two digits");
      }
      ++p_;
    } else {
      break;
    }
  }
  return true;
}

bool Reader::digit_run(const char* what) {
  if (p_ >= end_ || !has(*p_, kDigit)) return expected(p_, what);
  while (p_ < end_) {
    if (has(*p_, kDigit)) {
      ++p_;
    } else if (*p_ == '_') {
      if (p_ + 1 >= end_ || !has(p_[1], kDigit)) {
        return fail(p_, "an underscore in a number must sit between two digits");
      }
      ++p_;
    } else {
      break;
    }
  }
  return true;
}

// Date-times ------------------------------------------------------------------

bool Reader::datetime(Value& out) {
  const char* start = p_;
  while (p_ < end_ && has(*p_, kDatetime)) ++p_;
  // A space may separate a date from a time: `1979-05-27 07:32:00`.
  if (p_ - start == 10 && start[4] == '-' && end_ - p_ >= 4 && *p_ == ' ' && has(p_[1], kDigit) &&
      has(p_[2], kDigit) && p_[3] == ':') {
    ++p_;
    while (p_ < end_ && has(*p_, kDatetime)) ++p_;
  }
  std::string_view text(start, static_cast<std::size_t>(p_ - start));
  auto parts = parse_datetime_detailed(text);
  if (!parts) {
    return fail(start + parts.error().offset,
                "invalid date-time " + token(start, p_) + ": " + parts.error().description);
  }
  out = builder_.datetime(canonical_text(*parts, datetime_buffer_));
  return true;
}

// Arrays and inline tables ----------------------------------------------------

bool Reader::array(Value& out, std::size_t depth) {
  const char* open = p_;
  if (depth > kMaxDepth) return too_deep(open);
  ++p_;
  // Elements gather on a stack shared by all nesting levels, so that each
  // array is allocated once at its final size.
  const std::size_t base = elements_.size();
  auto finish = [&] {
    const Mark* marks = track_ ? element_marks_.data() + base : nullptr;
    out = builder_.relocated_array(elements_.data() + base, elements_.size() - base, marks);
    elements_.resize(base);
    if (track_) element_marks_.resize(base);
    return true;
  };
  while (true) {
    if (!skip_ws_comments_newlines()) return false;
    if (p_ >= end_) return fail(open, "this array is not closed: expected `]`");
    if (*p_ == ']') {
      ++p_;
      return finish();
    }
    Value element;
    const char* at = p_;
    if (!value(element, depth + 1)) return false;
    elements_.push_back(std::move(element));
    if (track_) element_marks_.push_back(mark_at(at));
    if (!skip_ws_comments_newlines()) return false;
    if (p_ < end_ && *p_ == ',') {
      ++p_;
    } else if (p_ < end_ && *p_ == ']') {
      ++p_;
      return finish();
    } else if (p_ >= end_) {
      return fail(open, "this array is not closed: expected `]`");
    } else {
      return expected(p_, "`,` or `]` in the array");
    }
  }
}

bool Reader::inline_table(Value& out, std::size_t depth) {
  const char* open = p_;
  if (depth > kMaxDepth) return too_deep(open);
  ++p_;
  out = new_table();
  Map& members = TreeAccess::object(out);
  ++inline_level_;
  bool ok = inline_members(members, open, depth);
  --inline_level_;
  return ok;
}

bool Reader::inline_members(Map& members, const char* open, std::size_t depth) {
  while (true) {
    if (!skip_ws_comments_newlines()) return false;
    if (p_ >= end_) return fail(open, "this inline table is not closed: expected `}`");
    if (*p_ == '}') {
      ++p_;
      return true;
    }
    if (!keyval(members, depth)) return false;
    if (!skip_ws_comments_newlines()) return false;
    if (p_ < end_ && *p_ == ',') {
      ++p_;
    } else if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    } else if (p_ >= end_) {
      return fail(open, "this inline table is not closed: expected `}`");
    } else {
      return expected(p_, "`,` or `}` in the inline table");
    }
  }
}

// Values ----------------------------------------------------------------------

bool Reader::value(Value& out, std::size_t depth) {
  if (p_ >= end_) return expected(p_, "a value");
  char c = *p_;
  switch (c) {
    case '"': {
      if (end_ - p_ >= 3 && p_[1] == '"' && p_[2] == '"') {
        if (!ml_basic_string(scratch_)) return false;
        out = builder_.string(scratch_);
        return true;
      }
      std::string_view text;
      bool escaped = false;
      if (!basic_string(text, scratch_, escaped)) return false;
      out = string(text);
      return true;
    }
    case '\'': {
      std::string_view text;
      if (end_ - p_ >= 3 && p_[1] == '\'' && p_[2] == '\'') {
        if (!ml_literal_string(text, scratch_)) return false;
      } else if (!literal_string(text)) {
        return false;
      }
      out = string(text);
      return true;
    }
    case 't':
      if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
        p_ += 4;
        out = Value::boolean(true);
        return true;
      }
      return expected(p_, "a value");
    case 'f':
      if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
        p_ += 5;
        out = Value::boolean(false);
        return true;
      }
      return expected(p_, "a value");
    case '[': return array(out, depth);
    case '{': return inline_table(out, depth);
    case '+':
    case '-':
    case 'i':
    case 'n': return number(out);
    default: break;
  }
  if (has(c, kDigit)) {
    // Date-times start with four digits and `-`, or two digits and `:`.
    // Other digit runs before `-` or `:` are malformed date-times too, and
    // are reported as such.
    const char* q = p_ + 1;
    while (q < end_ && q - p_ < 5 && has(*q, kDigit)) ++q;
    std::ptrdiff_t run = q - p_;
    if (q < end_ && ((*q == '-' && run >= 4) || (*q == ':' && run <= 2))) return datetime(out);
    return number(out);
  }
  return expected(p_, "a value");
}

// The document ----------------------------------------------------------------

std::expected<Value, ReadError> Reader::run() {
  std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  if (std::size_t bad = checked_ ? text.size() : utf8::first_invalid(text); bad != text.size()) {
    fail(begin_ + bad, "invalid UTF-8: the document must be UTF-8 text");
    return std::unexpected(make_error());
  }

  Value root = builder_.object();
  root_map_ = &TreeAccess::object(root);
  section_ = root_map_;
  section_depth_ = 1;
  while (true) {
    skip_ws();
    if (p_ >= end_) break;
    char c = *p_;
    bool ok = true;
    if (c == '\n') {
      ++p_;
    } else if (c == '#') {
      ok = skip_comment() && end_of_line("a comment");
    } else if (c == '[') {
      ok = header();
    } else if (c == '\r' && at_newline()) {
      p_ += 2;
    } else if (has(c, kBareKey) || c == '"' || c == '\'') {
      ok = keyval(*section_, section_depth_) && end_of_line("the value");
    } else {
      ok = expected(p_, "a key or a table header");
    }
    if (!ok) return std::unexpected(make_error());
  }
  return root;
}

}  // namespace

std::string ReadError::message() const {
  std::string number = std::to_string(line);
  std::string gutter(number.size(), ' ');

  // Long lines are cut to a window around the column, in characters. The line
  // may be the whole of a huge one-line document, so it is walked, not indexed.
  const std::size_t size = line_text.size();
  auto starts_char = [&](std::size_t i) { return (static_cast<unsigned char>(line_text[i]) & 0xC0) != 0x80; };
  auto advance = [&](std::size_t byte, std::size_t chars) {
    for (; chars > 0 && byte < size; --chars) {
      ++byte;
      while (byte < size && !starts_char(byte)) ++byte;
    }
    return byte;
  };
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) count += starts_char(i);
  constexpr std::size_t kBefore = 60, kWidth = 120;
  const std::size_t caret = std::min(column == 0 ? 0 : column - 1, count);  // character index
  std::size_t first = 0, last = count;
  if (count > kWidth) {
    first = std::min(caret > kBefore ? caret - kBefore : 0, count - kWidth);
    last = first + kWidth;
  }
  const std::size_t first_byte = advance(0, first);
  const std::size_t last_byte = advance(first_byte, last - first);
  std::string shown;
  std::string marker;
  if (first > 0) {
    shown += "...";
    marker += "   ";
  }
  shown += line_text.substr(first_byte, last_byte - first_byte);
  if (last < count || line_cut) shown += "...";
  for (std::size_t ch = first, byte = first_byte; ch < caret; ++ch, byte = advance(byte, 1)) {
    marker += byte < size && line_text[byte] == '\t' ? '\t' : ' ';
  }
  marker += '^';

  std::string out = "TOML parse error at line " + number + ", column " + std::to_string(column);
  out += "\n" + gutter + " |\n";
  out += number + " | " + shown + "\n";
  out += gutter + " | " + marker + "\n";
  out += description;
  return out;
}

std::expected<Value, ReadError> read(std::string_view text, Builder& builder, const ReadOptions& options) {
  Reader reader(text, builder, options);
  auto result = reader.run();
  if (result) builder.holds(reader.facts());
  return result;
}

}  // namespace plyx::toml
