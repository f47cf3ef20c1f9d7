// The two document formats.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace plyx {

enum class Format : unsigned char { Json, Toml };

// Arrays, objects and tables of a source nest at most this deep, the top
// level counting as one; so does an override's value, and an override's path
// holds at most this many keys. Deeper input is refused.
inline constexpr std::size_t kMaxLayerDepth = 127;

// "json" or "toml".
std::string_view format_name(Format f);
// Exactly "json" or "toml", case-sensitive.
std::optional<Format> format_from_name(std::string_view name);
// From the file name's extension, `.json`/`.toml` in any letter case. Looks
// only at the text of the path.
std::optional<Format> format_from_path(std::string_view path);

}  // namespace plyx
