// Key paths inside the library: reading one step by step, rendering, and
// finding the value a path names.
#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plyx/value.hpp"
#include "tree/layout.hpp"
#include "plyx/path.hpp"

namespace plyx {

// Reads a key path one step at a time without building it: the one grammar
// of `a.b[0]` (and, in the quoted form, `a["b.c"]`), behind RefPath::from_str,
// every read by path and the resolver, which follows reference bodies
// through a document as it reads them.
class PathCursor {
 public:
  struct Step {
    bool is_index = false;
    std::string_view key;     // a key; valid until the next call to next()
    std::uint64_t index = 0;  // an index
  };

  explicit PathCursor(std::string_view text, PathForm form = PathForm::Plain) noexcept : text_(text), form_(form) {}

  // The next step; nothing at the end of the text, or where the text breaks
  // the grammar, which error() then names.
  std::optional<Step> next();
  // EmptyPath, EmptySegment, BadIndex or BadQuotedKey once next() stopped
  // short of the end; nothing otherwise.
  std::optional<PathError::Case> error() const noexcept { return error_; }
  // How many bytes of the text the steps so far took: the text up to here
  // names where the last step led.
  std::size_t position() const noexcept { return pos_; }

 private:
  std::optional<Step> quoted_key(std::size_t start);

  std::string_view text_;
  PathForm form_;
  std::size_t pos_ = 0;
  bool started_ = false;
  bool after_quote_ = false;
  std::optional<PathError::Case> error_;
  std::string unescaped_;  // a quoted key that held escapes
};

// The first `c` in `text` that is not inside a quoted key, `["..."]`: where
// a path in the quoted form that `c` follows ends. npos when there is none.
std::size_t find_outside_quotes(std::string_view text, char c) noexcept;

// Whether a key must be written in brackets and quotes to be read back: it
// is empty or holds `.`, `[` or `]`.
bool needs_quotes(std::string_view key) noexcept;

// The two steps every rendering of a path is made of, for code that keeps its
// path in a form of its own: `servers[0].host`, keys joined by `.`, indices
// as `[n]`, and a key that the plain form cannot carry as `["a.b"]`, so that
// what is shown reads back in the quoted form. A plain key is preceded by
// `.` unless `out` is still empty, so a path can also be appended to a
// prefix already rendered.
void append_key(std::string& out, std::string_view key);
inline void append_index(std::string& out, std::uint64_t index) {
  char digits[20];
  out += '[';
  out.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
  out += ']';
}

// `servers[0].host`, `["a.b"].c`; the empty list renders as the empty text.
std::string render_path(std::span<const Seg> path);

// How far a path could be followed through a value.
struct PathWalk {
  enum class Stop { End, Absent, NotContainer, Malformed } stop = Stop::End;
  const Value* at = nullptr;    // End: the value found; NotContainer: the one the path cannot go into
  bool wanted_index = false;    // NotContainer: the next step was an index
  std::size_t prefix = 0;       // NotContainer: the length of the text naming `at`
  PathError::Case malformed{};  // Malformed: why
  std::uint64_t steps = 0;      // the steps of the text, up to where it breaks the grammar
};

// Follows the path `text` from `root`, calling `entered(parent, child)` for
// each step taken. Reads the whole text even past a step it cannot take, so
// that a malformed path is told as such whatever the document holds.
template <class Entered>
PathWalk walk_path(const Value& root, std::string_view text, PathForm form, Entered&& entered) {
  PathWalk w;
  w.at = &root;
  PathCursor cursor(text, form);
  std::size_t consumed = 0;
  std::uint64_t steps = 0;
  while (auto step = cursor.next()) {
    ++steps;
    if (w.stop != PathWalk::Stop::End) continue;
    const Value& current = *w.at;
    const Value* child = nullptr;
    if (step->is_index) {
      if (!is_kind(current, Kind::Array)) {
        w = {PathWalk::Stop::NotContainer, &current, true, consumed, {}};
        continue;
      }
      std::span<const Value> elements = plyx::elements(array_of(current));
      if (step->index < elements.size()) child = &elements[static_cast<std::size_t>(step->index)];
    } else {
      if (!is_kind(current, Kind::Object)) {
        w = {PathWalk::Stop::NotContainer, &current, false, consumed, {}};
        continue;
      }
      child = object_of(current).find(step->key);
    }
    if (child == nullptr) {
      w.stop = PathWalk::Stop::Absent;
      continue;
    }
    entered(current, *child);
    w.at = child;
    consumed = cursor.position();
  }
  if (auto error = cursor.error()) {
    w.stop = PathWalk::Stop::Malformed;
    w.malformed = *error;
  }
  w.steps = steps;
  return w;
}

// A walk of the path `text` as a read by path answers it: the value, nullptr
// when nothing is there, or the error for a malformed path or one through a
// scalar (plyx/get.hpp).
std::expected<const Value*, Error> walk_answer(const PathWalk& walk, std::string_view text);

// The value at `path` inside `root`, or nullptr. Keys address only object
// members and indices only array elements.
const Value* lookup_path(const Value& root, std::span<const Seg> path);

}  // namespace plyx
