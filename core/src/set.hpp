// Override layers: KEY.PATH=VALUE as a one-member layer.
#pragma once

#include <expected>
#include <string_view>

#include "arena.hpp"
#include "facts.hpp"
#include "plyx/ir.hpp"
#include "plyx/path.hpp"

namespace plyx {

// json_or_string (env.hpp), built in `arena`; `facts`, when given, is set
// to what the value may hold.
Value json_or_string(std::string_view text, Arena& arena, Facts* facts = nullptr);

// The value nested under the path's keys, in `arena`: `a.b` + 1 gives
// {"a": {"b": 1}}. A path holding an index fails with IndexInKeyPath; a path
// of more than kMaxLayerDepth keys with TooDeep, before anything is built.
std::expected<Value, PathError> set_layer(const RefPath& path, Value value, Arena& arena);

}  // namespace plyx
