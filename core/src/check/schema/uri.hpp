// URI references as schemas use them (`$id`, `$ref`): resolving one against
// a base, as RFC 3986 does, and splitting off the fragment.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace plyx::schema {

// `reference` resolved against `base` (absolute, or empty: then the
// reference stays as it is).
std::string resolve_uri(std::string_view base, std::string_view reference);

// The URI without its fragment, and the fragment (without `#`).
std::pair<std::string_view, std::string_view> split_fragment(std::string_view uri);

// A file's path as a `file:` URI, made absolute against the working
// directory; and back (the path of a `file:` URI, percent-escapes decoded).
std::string file_uri(std::string_view path);
bool is_file_uri(std::string_view uri);
std::string file_path(std::string_view uri);

// Whether `path` names a file in the folder `folder` (empty, or ending in
// `/`) or below it, judged on the text: it starts with `folder`, and no step
// after that is `..`, an empty folder is not left for an absolute path, and
// there is no NUL.
bool inside(std::string_view folder, std::string_view path);

// A JSON Pointer fragment's text with its percent-escapes decoded.
std::string percent_decoded(std::string_view text);

}  // namespace plyx::schema
