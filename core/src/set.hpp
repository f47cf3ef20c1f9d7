// Override layers: KEY.PATH=VALUE as a one-member layer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "arena.hpp"
#include "facts.hpp"
#include "plyx/ir.hpp"
#include "plyx/path.hpp"

namespace plyx {

// json_or_string (env.hpp), built in `arena`; `facts`, when given, is set
// to what the value may hold. When the arena keeps origins, what the value
// holds is marked with `layer`, `base` being where `text` starts in the
// layer's text.
Value json_or_string(std::string_view text, Arena& arena, Facts* facts = nullptr,
                     std::uint32_t layer = ~std::uint32_t{0}, std::uint32_t base = 0);

// The keys of an override's path. A path holding an index fails with
// IndexInKeyPath; a path of more than kMaxLayerDepth keys with TooDeep.
std::expected<std::vector<std::string>, PathError> override_keys(const RefPath& path);

// The value nested under `keys`, in `arena`: `a.b` + 1 gives {"a": {"b": 1}}.
// When the arena keeps origins, each key's member is marked with `layer`
// where the key starts in `KEY.PATH=VALUE`, and the value where it starts;
// or, with `at`, every member at that offset (a layer whose text is the
// value alone).
Value set_layer(const std::vector<std::string>& keys, Value value, Arena& arena,
                std::uint32_t layer = ~std::uint32_t{0}, std::optional<std::uint32_t> at = std::nullopt);
// Both steps at once.
std::expected<Value, PathError> set_layer(const RefPath& path, Value value, Arena& arena,
                                          std::uint32_t layer = ~std::uint32_t{0});

// The text of an override as it was given: `KEY.PATH=VALUE`.
std::string override_text(const PathLeaf& leaf);

}  // namespace plyx
