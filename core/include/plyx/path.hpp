// Key paths: `a.b`, `servers[0].host`. One grammar for --set left-hand sides
// and for ${...} reference bodies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/ir.hpp"

namespace plyx {

// One step of a path: an object key or an array index.
class Seg {
 public:
  static Seg key(std::string k) { return Seg(std::move(k)); }
  static Seg index(std::uint64_t i) { return Seg(i); }
  bool is_key() const noexcept { return std::holds_alternative<std::string>(v_); }
  bool is_index() const noexcept { return !is_key(); }
  const std::string& key() const noexcept { return *std::get_if<std::string>(&v_); }
  std::uint64_t index() const noexcept { return *std::get_if<std::uint64_t>(&v_); }
  friend bool operator==(const Seg&, const Seg&) = default;

 private:
  explicit Seg(std::string k) : v_(std::move(k)) {}
  explicit Seg(std::uint64_t i) : v_(i) {}
  std::variant<std::string, std::uint64_t> v_;
};

using SegList = std::vector<Seg>;

struct PathError {
  enum class Case { MissingEquals, EmptyPath, EmptySegment, BadIndex, IndexInKeyPath, TooDeep };
  Case kind;
  // Empty for MissingEquals and EmptyPath; for TooDeep the rendered path,
  // cut after 64 bytes with "...".
  std::string path;

  // "expected KEY.PATH=VALUE", "empty path", "empty segment in path `a.`", ...
  std::string message() const;
  Error to_error() const;
};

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

// A parsed path: never empty, always starts with a Key.
struct RefPath {
  SegList segs;

  static std::expected<RefPath, PathError> from_str(std::string_view text);
  // The keys, or IndexInKeyPath carrying the rendered path.
  std::expected<std::vector<std::string>, PathError> try_into_keys() &&;
};

// A parsed `KEY.PATH=VALUE`: the path and the raw text after the first `=`.
struct PathLeaf {
  RefPath path;
  std::string value;

  static std::expected<PathLeaf, PathError> from_str(std::string_view text);
};

// `servers[0].host`; the empty list renders as the empty text. Not escaped.
std::string render_path(std::span<const Seg> path);

// The value at `path` inside `root`, or nullptr. Keys address only object
// members and indices only array elements.
const Value* lookup_path(const Value& root, std::span<const Seg> path);

}  // namespace plyx
