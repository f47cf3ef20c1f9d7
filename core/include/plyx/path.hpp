// Key paths: `a.b`, `servers[0].host`. One grammar for overrides
// (KEY.PATH=VALUE), ${...} reference bodies and reads by path.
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

}  // namespace plyx
