// Our TOML 1.1.0 reader, writing the tree through a Builder.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "tree/facts.hpp"
#include "plyx/format.hpp"
#include "plyx/value.hpp"

namespace plyx {
class Builder;
struct Mark;
}  // namespace plyx

namespace plyx::toml {

// Tables and arrays nest at most this deep (the root table counts as one).
inline constexpr std::size_t kMaxDepth = kMaxLayerDepth;

struct ReadError {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in characters
  std::string line_text;   // the offending line, without its line end
  bool line_cut = false;   // the line goes on after line_text (a very long one)
  std::string description;
  // "TOML parse error at line L, column C", the line with a caret under the
  // column, then the description.
  std::string message() const;
};

// A TOML 1.1.0 document as an object Value, keys in order of first
// appearance; date-times become Datetime values holding canonical text.
struct ReadOptions {
  // Strings and keys that need no unescaping point into the text instead of
  // holding copies: the text must then outlive the tree.
  bool share = false;
  // The caller has made sure the text is UTF-8; it is not checked again.
  bool checked = false;
};
// The tree is written by `builder`. When it tracks origins, every value is
// marked where it starts in the text: a table made by a header at its
// header, one made on the way by a dotted key at that key, an element of an
// array of tables at its `[[`. A document read whole adds what it may hold
// that an output format cannot (only an infinity or a NaN, for TOML) to the
// builder's facts.
std::expected<Value, ReadError> read(std::string_view text, Builder& builder, const ReadOptions& options = {});

}  // namespace plyx::toml
