// Key paths: `a.b`, `servers[0].host`. One grammar for overrides
// (KEY.PATH=VALUE), ${...} reference bodies and reads by path, which also
// take a key in brackets and quotes, `["editor.tabSize"]`, for a key that
// holds `.`, `[` or `]` or is empty.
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

// The two forms of the grammar. Plain: a key is any run of bytes without
// `.`, `[` or `]`; an index is decimal digits in brackets, `[0]`. Quoted
// adds a key in brackets and double quotes wherever an index may stand, or
// first: `["a.b"]`, `servers[0]["host:port"]`, with `\"` and `\\` for a
// quote and a backslash inside; it names any key, the empty one too.
// Overrides and ${...} references take the plain form; reads by path (typed
// reads, find, origins) and the paths the library shows take the quoted one.
enum class PathForm { Plain, Quoted };

struct PathError {
  enum class Case { MissingEquals, EmptyPath, EmptySegment, BadIndex, IndexInKeyPath, TooDeep, BadQuotedKey };
  Case kind;
  // Empty for MissingEquals and EmptyPath; for TooDeep the rendered path,
  // cut after 64 bytes with "...".
  std::string path;

  // "expected KEY.PATH=VALUE", "empty path", "empty segment in path `a.`",
  // "malformed quoted key in path `a[\"b`", ...
  std::string message() const;
  Error to_error() const;
};

// A parsed path: never empty, always starts with a Key.
struct RefPath {
  SegList segs;

  static std::expected<RefPath, PathError> from_str(std::string_view text, PathForm form = PathForm::Plain);
  // The keys, or IndexInKeyPath carrying the rendered path.
  std::expected<std::vector<std::string>, PathError> try_into_keys() &&;
};

// A parsed `KEY.PATH=VALUE`: the path and the raw text after the first `=`.
struct PathLeaf {
  RefPath path;
  std::string value;

  static std::expected<PathLeaf, PathError> from_str(std::string_view text);
  // from_str for one entry of a list of overrides given as values (a
  // module's `set`): a malformed entry's message names it, as
  // "invalid set entry 'port': expected KEY.PATH=VALUE".
  static std::expected<PathLeaf, Error> from_entry(std::string_view text);
};

}  // namespace plyx
