// Inline --set layers.
#pragma once

#include <expected>
#include <string>

#include "plyx/ir.hpp"
#include "plyx/path.hpp"

namespace plyx {

// One JSON value if the whole text is one (surrounding JSON whitespace
// allowed), otherwise the text itself as a string. Never fails.
Value json_or_string(std::string text);

// The value nested under the path's keys: `a.b` + 1 gives {"a": {"b": 1}}.
// A path holding an index fails with IndexInKeyPath; a path of more than
// kMaxLayerDepth keys with TooDeep, before anything is built.
std::expected<Value, PathError> set_layer(RefPath path, Value value);

}  // namespace plyx
