// Our JSON reader, writing the tree through a Builder (no intermediate tree).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tree/builder.hpp"
#include "plyx/format.hpp"
#include "plyx/value.hpp"

namespace plyx::json {

// Arrays and objects nest at most this deep (the top-level value counts).
inline constexpr std::size_t kMaxDepth = kMaxLayerDepth;

struct ReadError {
  std::string description;  // what was expected or found, e.g. "expected `:`"
  std::size_t line = 0;     // 1-based
  std::size_t column = 0;   // 1-based, in characters
  // description + " at line L column C"
  std::string message() const;
};

// Strict RFC 8259: exactly one value, JSON whitespace around it. Numbers:
// integers 0..2^64-1 become Int/UInt, -2^63..-1 Int, everything else
// (fraction, exponent, out of both ranges, `-0`) a Float; a double overflow is
// an error. A repeated key keeps its first position and its last value.
// The tree is written by `builder`, every value marked where it starts when
// it tracks origins; a tree read whole adds what it holds (nulls, integers
// above the signed range) to the builder's facts.
struct ReadOptions {
  // Strings and keys that need no unescaping point into `text` instead of
  // holding copies: `text` must then live as long as the arena (a text it
  // keeps).
  bool share = false;
};
std::expected<Value, ReadError> read(std::string_view text, Builder& builder, const ReadOptions& options = {});

}  // namespace plyx::json
