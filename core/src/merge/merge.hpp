// Folding layers into one document: deep or shallow, with an optional check
// that no replacement changes a value's kind.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/value.hpp"
#include "plyx/merge.hpp"

namespace plyx {

class Builder;

struct MergeError {
  std::vector<std::string> path;  // keys down to the conflicting one
  std::string expected;           // kind name of the existing value
  std::string found;              // kind name of the replacement
  // The elements on the way, as (number of keys before it, index): inside
  // arrays merged by a field, `services[2].port`.
  std::vector<std::pair<std::size_t, std::size_t>> indexes = {};
  // "type conflict at `a.b`: string would be replaced by number"
  std::string message() const;
  Error to_error() const;
};

// Starts from an empty object written by `builder` and merges every layer,
// each an object of its arena's, into it, in order; the layers are consumed.
// When the builder keeps origins, each member keeps the mark of the layer that wrote it,
// with what it replaced first in its history; an object keeps the mark of its
// first definition, the later ones merged into it first in its history.
// Fails with TypeConflict (MergeError's message) or MergeByField.
std::expected<Value, Error> merge_layers(std::vector<Value> layers, const MergeOptions& options, Builder& builder);

}  // namespace plyx
