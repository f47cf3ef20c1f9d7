// Folding layers into one document: deep or shallow, with an optional check
// that no replacement changes a value's kind.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/ir.hpp"

namespace plyx {

struct MergeOptions {
  bool strict = false;
  bool shallow = false;
};

struct MergeError {
  std::vector<std::string> path;  // keys down to the conflicting one
  std::string expected;           // kind name of the existing value
  std::string found;              // kind name of the replacement
  // "type conflict at `a.b`: string would be replaced by number"
  std::string message() const;
  Error to_error() const;
};

// Starts from an empty object and merges every layer into it, in order.
std::expected<Value, MergeError> merge_layers(std::vector<Value> layers, MergeOptions options);
// Merges `src` into `dst`. `path` is the current key path; it is restored on
// success.
std::expected<void, MergeError> merge_at(Value& dst, Value src, MergeOptions options,
                                         std::vector<std::string>& path);
std::expected<void, MergeError> replace_at(Value& dst, Value src, bool strict,
                                           const std::vector<std::string>& path);

}  // namespace plyx
