// Key paths inside the library: reading one step by step, rendering, and
// finding the value a path names.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plyx/ir.hpp"
#include "plyx/path.hpp"

namespace plyx {

// Reads a key path one step at a time without building it: the one grammar
// of `a.b[0]`, behind RefPath::from_str and behind the resolver, which follows
// reference bodies through a document as it reads them. A key is any run of
// bytes without `.`, `[` or `]`; an index is decimal digits in brackets.
class PathCursor {
 public:
  struct Step {
    bool is_index = false;
    std::string_view key;     // a key
    std::uint64_t index = 0;  // an index
  };

  explicit PathCursor(std::string_view text) noexcept : text_(text) {}

  // The next step; nothing at the end of the text, or where the text breaks
  // the grammar, which error() then names.
  std::optional<Step> next() noexcept;
  // EmptyPath, EmptySegment or BadIndex once next() stopped short of the
  // end; nothing otherwise.
  std::optional<PathError::Case> error() const noexcept { return error_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool started_ = false;
  std::optional<PathError::Case> error_;
};

// The two steps every rendering of a path is made of, for code that keeps its
// path in a form of its own: `servers[0].host`, keys joined by `.`, indices
// as `[n]`, nothing escaped. A key is preceded by `.` unless `out` is still
// empty, so a path can also be appended to a prefix already rendered.
inline void append_key(std::string& out, std::string_view key) {
  if (!out.empty()) out += '.';
  out += key;
}
inline void append_index(std::string& out, std::uint64_t index) {
  char digits[20];
  out += '[';
  out.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
  out += ']';
}

// `servers[0].host`; the empty list renders as the empty text.
std::string render_path(std::span<const Seg> path);

// The value at `path` inside `root`, or nullptr. Keys address only object
// members and indices only array elements.
const Value* lookup_path(const Value& root, std::span<const Seg> path);

}  // namespace plyx
