/*
 * Turns the text form of a path, such as `a.b[2]`, into segments, and walks a value tree along
 * them. PathCursor::next is the one tokenizer: RefPath::from_str drains it and then asks it for an
 * error, and PathLeaf::from_str cuts `KEY.PATH=VALUE` before handing the left part to RefPath.
 * Syntax failures travel as a PathError, which becomes readable text or a general Error only when
 * asked.
 */
#include "path.hpp"

#include <charconv>

#include "plyx/format.hpp"

namespace plyx {

std::string PathError::message() const {
  switch (kind) {
    case Case::MissingEquals: return "expected KEY.PATH=VALUE";
    case Case::EmptyPath: return "empty path";
    case Case::EmptySegment: return "empty segment in path `" + path + "`";
    case Case::BadIndex: return "malformed index in path `" + path + "`";
    case Case::IndexInKeyPath:
      return "`" + path + "` contains an array index; merge paths take keys only";
    case Case::TooDeep:
      return "`" + path + "` nests deeper than " + std::to_string(kMaxLayerDepth) + " levels";
  }
  // Reached only if `kind` holds none of the listed cases.
  return {};
}

Error PathError::to_error() const {
  return Error(kind == Case::IndexInKeyPath ? ErrorKind::IndexInKeyPath : ErrorKind::PathSyntax, message(), path);
}

namespace {

bool is_delimiter(char c) { return c == '.' || c == '[' || c == ']'; }

}  // namespace

// Ends with nullopt both at the end of the text and on an error, so a caller must check error()
// after the loop. An error sticks: later calls return nullopt too.
std::optional<PathCursor::Step> PathCursor::next() noexcept {
  using Case = PathError::Case;
  auto stop = [this](Case c) -> std::optional<Step> {
    error_ = c;
    return std::nullopt;
  };
  if (error_) return std::nullopt;
  auto key_at = [&](std::size_t start) -> std::optional<Step> {
    std::size_t end = start;
    while (end < text_.size() && !is_delimiter(text_[end])) ++end;
    // `a..b` and a leading `[0]` are empty segments; a leading `]` is a bad index.
    if (end == start) return stop(start == 0 && !text_.empty() && text_[0] == ']' ? Case::BadIndex : Case::EmptySegment);
    pos_ = end;
    return Step{false, text_.substr(start, end - start), 0};
  };
  // A path must open with a key, which has no dot before it.
  if (!started_) {
    started_ = true;
    if (text_.empty()) return stop(Case::EmptyPath);
    return key_at(0);
  }
  if (pos_ >= text_.size()) return std::nullopt;
  char c = text_[pos_];
  if (c == '.') return key_at(pos_ + 1);
  // After a segment only `.` or `[` may follow, so `a[0]b` stops here at `b`.
  if (c != '[') return stop(Case::BadIndex);
  std::size_t start = pos_ + 1;
  std::size_t digits_end = start;
  while (digits_end < text_.size() && text_[digits_end] >= '0' && text_[digits_end] <= '9') ++digits_end;
  if (digits_end == start || digits_end >= text_.size() || text_[digits_end] != ']') return stop(Case::BadIndex);
  std::uint64_t index = 0;
  auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + digits_end, index);
  // Digits alone can still overflow 64 bits, which from_chars reports through `ec`. Leading zeros
  // pass: `[007]` is 7.
  if (ec != std::errc() || ptr != text_.data() + digits_end) return stop(Case::BadIndex);
  pos_ = digits_end + 1;
  return Step{true, {}, index};
}

std::expected<RefPath, PathError> RefPath::from_str(std::string_view text) {
  RefPath result;
  PathCursor cursor(text);
  while (auto step = cursor.next()) {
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
    keys.push_back(s.key());
  }
  return keys;
}

// The first `=` splits, so `a.b=x=y` sets `a.b` to `x=y`, and no key can contain `=`. An empty
// value is accepted.
std::expected<PathLeaf, PathError> PathLeaf::from_str(std::string_view text) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    return std::unexpected(PathError{PathError::Case::MissingEquals, {}});
  }
  auto path = RefPath::from_str(text.substr(0, eq));
  if (!path) return std::unexpected(std::move(path.error()));
  return PathLeaf{std::move(*path), std::string(text.substr(eq + 1))};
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

// An empty path gives the root itself. A missing key, an index past the end or a container of the
// wrong kind gives null.
const Value* lookup_path(const Value& root, std::span<const Seg> path) {
  const Value* current = &root;
  for (const Seg& s : path) {
    if (s.is_index()) {
      if (!current->is_array()) return nullptr;
      const Array& a = current->unchecked_array();
      // Compared before the cast below, which could otherwise cut a large index down to a valid
      // one where size_t is narrower.
      if (s.index() >= a.size()) return nullptr;
      current = &a[static_cast<std::size_t>(s.index())];
    } else {
      if (!current->is_object()) return nullptr;
      current = current->unchecked_object().find(s.key());
      if (current == nullptr) return nullptr;
    }
  }
  return current;
}

}  // namespace plyx
