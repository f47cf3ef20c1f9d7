// Folding layers into one document: deep or shallow, with an optional check
// that no replacement changes a value's kind.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "arena.hpp"
#include "plyx/error.hpp"
#include "plyx/ir.hpp"
#include "plyx/merge.hpp"

namespace plyx {

struct MergeError {
  std::vector<std::string> path;  // keys down to the conflicting one
  std::string expected;           // kind name of the existing value
  std::string found;              // kind name of the replacement
  // "type conflict at `a.b`: string would be replaced by number"
  std::string message() const;
  Error to_error() const;
};

// Starts from an empty object in `arena` and merges every layer into it, in
// order. The layers are the arena's, and are consumed.
std::expected<Value, MergeError> merge_layers(std::vector<Value> layers, MergeOptions options, Arena& arena);
// Merges `src` into `dst`, both the same arena's. `path` is the current key
// path; it is restored on success.
std::expected<void, MergeError> merge_at(Value& dst, Value src, MergeOptions options,
                                         std::vector<std::string>& path);

}  // namespace plyx
