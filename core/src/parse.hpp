// Parsing for a caller whose text outlives the tree.
#pragma once

#include "plyx/format.hpp"

namespace plyx {

// parse(), where with `share` the tree's strings and keys may point into
// `text` (see json::read).
std::expected<Value, Error> parse(Format format, std::string_view text, std::string_view name, bool share);

}  // namespace plyx
