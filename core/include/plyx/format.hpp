// The two document formats, and the text <-> tree entry points for a layer
// (parse) and for the final document (emit).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "plyx/error.hpp"
#include "plyx/ir.hpp"

namespace plyx {

enum class Format : unsigned char { Json, Toml };

// "json" or "toml".
std::string_view format_name(Format f);
// Exactly "json" or "toml", case-sensitive.
std::optional<Format> format_from_name(std::string_view name);
// From the file name's extension, `.json`/`.toml` in any letter case. Looks
// only at the text of the path.
std::optional<Format> format_from_path(std::string_view path);

// Parses one layer's text. `name` is the source's display name for messages
// ("<stdin>" or the path). The result is always an object: a non-object top
// level is an error.
std::expected<Value, Error> parse(Format format, std::string_view text, std::string_view name);

// The final document as text ending in a line feed. `null_as` applies to TOML
// only. Errors carry the NonFiniteFloat / NullInToml / IntegerOutOfRange /
// BadDatetime kinds.
std::expected<std::string, Error> emit(Value document, Format format, bool pretty,
                                       const std::optional<std::string>& null_as);

}  // namespace plyx
