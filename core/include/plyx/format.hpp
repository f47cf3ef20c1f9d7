// The two document formats, and the text <-> tree entry points for a layer
// (parse) and for the final document (emit).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "plyx/error.hpp"
#include "plyx/ir.hpp"
#include "plyx/sink.hpp"

namespace plyx {

enum class Format : unsigned char { Json, Toml };

// Arrays, objects and tables of a layer nest at most this deep, the top level
// counting as one; so does a --set value, and a --set path holds at most this
// many keys. Deeper input is refused, so that no stage meets a tree deeper
// than this from a layer.
inline constexpr std::size_t kMaxLayerDepth = 127;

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

// The final document as text ending in a line feed, handed to `sink` in
// pieces. `null_as` applies to TOML only. The document is checked first, so
// that nothing reaches the sink when its format cannot hold it: such errors
// carry the NonFiniteFloat / NullInToml / IntegerOutOfRange / BadDatetime
// kinds. An error of the sink comes back as it is.
std::expected<void, Error> emit(const Value& document, Format format, bool pretty,
                                const std::optional<std::string>& null_as, Sink& sink);
// The same text, returned whole.
std::expected<std::string, Error> emit(const Value& document, Format format, bool pretty,
                                       const std::optional<std::string>& null_as);

}  // namespace plyx
