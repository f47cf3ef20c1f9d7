/*
 * Turns key path text into steps and back, and follows parsed paths through a value. PathCursor
 * holds the grammar: next() hands out one step per call, and after a fault it keeps returning
 * nothing. Since the end of the text gives the same empty result, a caller must ask error() once
 * the steps stop. RefPath::from_str drains a cursor into segments, and PathLeaf::from_str cuts the
 * text at an equals sign and passes it the left side. render_path goes the other way through
 * append_key.
 */
#include "layers/path.hpp"

#include <charconv>

#include "plyx/format.hpp"

namespace plyx {

std::string PathError::message() const {
  switch (kind) {
    case Case::MissingEquals: return "expected KEY.PATH=VALUE";
    case Case::EmptyPath: return "empty path";
    case Case::EmptySegment: return "empty segment in path `" + path + "`";
    case Case::BadIndex: return "malformed index in path `" + path + "`";
    case Case::BadQuotedKey: return "malformed quoted key in path `" + path + "`";
    case Case::IndexInKeyPath:
      return "`" + path + "` contains an array index; merge paths take keys only";
    case Case::TooDeep:
      return "`" + path + "` nests deeper than " + std::to_string(kMaxLayerDepth) + " levels";
  }
  return {};
}

// Every case but IndexInKeyPath, TooDeep included, is reported as PathSyntax.
Error PathError::to_error() const {
  return Error(kind == Case::IndexInKeyPath ? ErrorKind::IndexInKeyPath : ErrorKind::PathSyntax, message(), path);
}

namespace {

bool is_delimiter(char c) { return c == '.' || c == '[' || c == ']'; }

}  // namespace

std::optional<PathCursor::Step> PathCursor::next() {
  using Case = PathError::Case;
  auto stop = [this](Case c) -> std::optional<Step> {
    error_ = c;
    return std::nullopt;
  };
  if (error_) return std::nullopt;
  auto key_at = [&](std::size_t start) -> std::optional<Step> {
    std::size_t end = start;
    while (end < text_.size() && !is_delimiter(text_[end])) ++end;
    // No key byte before a delimiter or the end: `a..b`, `a.` and a leading `[0]` are
    // EmptySegment, while a leading `]` is BadIndex.
    if (end == start) return stop(start == 0 && !text_.empty() && text_[0] == ']' ? Case::BadIndex : Case::EmptySegment);
    pos_ = end;
    after_quote_ = false;
    return Step{false, text_.substr(start, end - start), 0};
  };
  // In the plain form this is false, so `a["b"]` goes on to the index branch and stops there as
  // BadIndex.
  auto opens_quote = [&](std::size_t at) {
    return form_ == PathForm::Quoted && at + 1 < text_.size() && text_[at] == '[' && text_[at + 1] == '"';
  };
  if (!started_) {
    started_ = true;
    if (text_.empty()) return stop(Case::EmptyPath);
    return opens_quote(0) ? quoted_key(0) : key_at(0);
  }
  if (pos_ >= text_.size()) return std::nullopt;
  char c = text_[pos_];
  // Only `.`, `[` or the end may follow a key or a bracket; the fault is
  // named after the step it follows.
  if (c == '.') return key_at(pos_ + 1);
  // After a key this can only be `]`, as key_at stops at delimiters alone. After a bracket it can
  // be anything: `a[0]b` is BadIndex, `["a"]b` BadQuotedKey.
  if (c != '[') return stop(after_quote_ ? Case::BadQuotedKey : Case::BadIndex);
  if (opens_quote(pos_)) return quoted_key(pos_);
  std::size_t start = pos_ + 1;
  std::size_t digits_end = start;
  while (digits_end < text_.size() && text_[digits_end] >= '0' && text_[digits_end] <= '9') ++digits_end;
  if (digits_end == start || digits_end >= text_.size() || text_[digits_end] != ']') return stop(Case::BadIndex);
  std::uint64_t index = 0;
  auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + digits_end, index);
  // An index that does not fit 64 bits, such as 18446744073709551616, ends here; leading zeros
  // pass, so `[007]` is 7.
  if (ec != std::errc() || ptr != text_.data() + digits_end) return stop(Case::BadIndex);
  pos_ = digits_end + 1;
  after_quote_ = false;
  return Step{true, {}, index};
}

// `["..."]` from `start`, its `[`. Most keys hold no escape and are handed
// out as a view of the text; one that does is unescaped into a buffer.
std::optional<PathCursor::Step> PathCursor::quoted_key(std::size_t start) {
  std::size_t i = start + 2;
  // `run` is where the stretch not yet copied to the buffer begins; it moves only past an escape.
  std::size_t run = i;
  bool escaped = false;
  unescaped_.clear();
  while (i < text_.size() && text_[i] != '"') {
    if (text_[i] != '\\') {
      ++i;
      continue;
    }
    if (i + 1 >= text_.size() || (text_[i + 1] != '"' && text_[i + 1] != '\\')) {
      error_ = PathError::Case::BadQuotedKey;
      return std::nullopt;
    }
    // For `["a\"b"]` this copies `a`, then the quote; the closing append adds `b`, giving `a"b`.
    unescaped_.append(text_.substr(run, i - run));
    unescaped_ += text_[i + 1];
    escaped = true;
    i += 2;
    run = i;
  }
  // Also catches a key that is never closed, where `i` has reached the end of the text.
  if (i + 1 >= text_.size() || text_[i + 1] != ']') {
    error_ = PathError::Case::BadQuotedKey;
    return std::nullopt;
  }
  pos_ = i + 2;
  after_quote_ = true;
  // `["b.c"]` from 0 has its closing quote at 5, so the view is 3 bytes long.
  if (!escaped) return Step{false, text_.substr(start + 2, i - start - 2), 0};
  unescaped_.append(text_.substr(run, i - run));
  return Step{false, unescaped_, 0};
}

// Looking for `=` in `["a=b"]=1` gives 7, not 3. A quote that never closes hides the rest of the
// text.
std::size_t find_outside_quotes(std::string_view text, char c) noexcept {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (quoted) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        quoted = false;
      }
    } else if (text[i] == '[' && i + 1 < text.size() && text[i + 1] == '"') {
      quoted = true;
      // Steps over the opening quote, which would otherwise be taken for the closing one.
      ++i;
    } else if (text[i] == c) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool needs_quotes(std::string_view key) noexcept {
  return key.empty() || key.find_first_of(".[]") != std::string_view::npos;
}

void append_key(std::string& out, std::string_view key) {
  if (!needs_quotes(key)) {
    if (!out.empty()) out += '.';
    out += key;
    return;
  }
  // No `.` goes before the bracket, because the cursor would read `a.["b.c"]` as an empty segment.
  out += "[\"";
  for (char c : key) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\"]";
}

std::expected<RefPath, PathError> RefPath::from_str(std::string_view text, PathForm form) {
  RefPath result;
  PathCursor cursor(text, form);
  while (auto step = cursor.next()) {
    // The key is copied because the step's view may point into the cursor's buffer, which the next
    // quoted key overwrites.
    result.segs.push_back(step->is_index ? Seg::index(step->index) : Seg::key(std::string(step->key)));
  }
  if (auto error = cursor.error()) {
    return std::unexpected(PathError{*error, *error == PathError::Case::EmptyPath ? std::string() : std::string(text)});
  }
  return result;
}

std::expected<std::vector<std::string>, PathError> RefPath::try_into_keys() && {
  std::vector<std::string> keys;
  keys.reserve(segs.size());
  for (Seg& s : segs) {
    if (s.is_index()) {
      return std::unexpected(PathError{PathError::Case::IndexInKeyPath, render_path(segs)});
    }
    // Copied, not moved out, so that `segs` is still whole if a later index makes the error render
    // it.
    keys.push_back(s.key());
  }
  return keys;
}

std::expected<PathLeaf, PathError> PathLeaf::from_str(std::string_view text) {
  // The first `=` ends the path: `a=b=c` sets `a` to `b=c`, and `a=` gives an empty value.
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    return std::unexpected(PathError{PathError::Case::MissingEquals, {}});
  }
  auto path = RefPath::from_str(text.substr(0, eq));
  if (!path) return std::unexpected(std::move(path.error()));
  return PathLeaf{std::move(*path), std::string(text.substr(eq + 1))};
}

std::expected<PathLeaf, Error> PathLeaf::from_entry(std::string_view text) {
  auto leaf = from_str(text);
  if (leaf) return std::move(*leaf);
  Error error = leaf.error().to_error();
  if (error.kind() != ErrorKind::PathSyntax) return std::unexpected(std::move(error));
  // Built before the next line moves from `error`.
  std::string message = "invalid set entry '" + std::string(text) + "': " + error.message();
  return std::unexpected(std::move(error).with_message(std::move(message)));
}

std::string render_path(std::span<const Seg> path) {
  std::string out;
  for (const Seg& s : path) {
    if (s.is_index()) {
      append_index(out, s.index());
    } else {
      append_key(out, s.key());
    }
  }
  return out;
}

// An empty path gives the root itself. The result points into the tree under `root` and is no use
// once that is gone.
const Value* lookup_path(const Value& root, std::span<const Seg> path) {
  const Value* current = &root;
  for (const Seg& s : path) {
    if (s.is_index()) {
      if (!is_kind(*current, Kind::Array)) return nullptr;
      std::span<const Value> a = elements(array_of(*current));
      // Compared at full width before the cast below, so a huge index cannot be cut down to a
      // valid one.
      if (s.index() >= a.size()) return nullptr;
      current = &a[static_cast<std::size_t>(s.index())];
    } else {
      if (!is_kind(*current, Kind::Object)) return nullptr;
      current = object_of(*current).find(s.key());
      if (current == nullptr) return nullptr;
    }
  }
  return current;
}

}  // namespace plyx
