// Override layers: KEY.PATH=VALUE as a one-member layer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "plyx/value.hpp"
#include "plyx/path.hpp"

namespace plyx {

class Builder;

// json_or_string (env.hpp), written by `builder`: what the value holds is
// marked with the builder's layer when it tracks origins, and a value read
// as JSON adds what it may hold to the builder's facts.
Value json_or_string(std::string_view text, Builder& builder);

// The keys of an override's path. A path holding an index fails with
// IndexInKeyPath; a path of more than kMaxLayerDepth keys with TooDeep.
std::expected<std::vector<std::string>, PathError> override_keys(const RefPath& path);

// The value nested under `keys`, written by `builder`: `a.b` + 1 gives
// {"a": {"b": 1}}. When it tracks origins, each key's member is marked
// where the key starts in `KEY.PATH=VALUE`, and the value where it starts;
// or, with `at`, every member at that offset (a layer whose text is the
// value alone).
Value set_layer(const std::vector<std::string>& keys, Value value, Builder& builder,
                std::optional<std::uint32_t> at = std::nullopt);
// Both steps at once.
std::expected<Value, PathError> set_layer(const RefPath& path, Value value, Builder& builder);

// The text of an override as it was given: `KEY.PATH=VALUE`.
std::string override_text(const PathLeaf& leaf);

}  // namespace plyx
