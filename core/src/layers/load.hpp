// Reading a request's sources into layers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/format.hpp"
#include "plyx/value.hpp"
#include "plyx/load.hpp"

namespace plyx {

class Builder;

struct Layer {
  Value value;  // an object, in the arena
  std::string_view text;  // what it was read from, kept by the arena when origins are kept
  // Absent for an optional file that was not there: it has no say in the
  // output format.
  std::optional<Format> format;
};

struct LoadOptions {
  int stdin_fd = 0;  // -1: standard input is closed
  // Big regular files are mapped instead of read (see Request::map_files).
  bool map_files = false;
  std::size_t max_bytes = kMaxInputBytes;  // the most one source may hold
};

// Every source in order, each read and parsed before the next is opened;
// the first error ends loading. The arena keeps what was read, and the
// layers' strings point into it; a Text source's text stays the caller's, so
// its layer holds copies (and, when the builder keeps origins, the arena a copy
// of the text). When the builder keeps origins, each source that was there is
// added to its layers, and its values are marked with it.
//
// Errors, in the order they are checked for a file: Directory, then (no
// format given) UnknownExtension, then "reading `{path}`" caused by the
// system's error (FileNotFound, or Unreadable), by "stream did not contain
// valid UTF-8" (NotUtf8) or by "the file changed while plyx was reading it"
// (FileChanged); then the syntax of the text (format.hpp's parse). Standard
// input: StdinNeedsFormat, then "reading stdin" caused as above.
std::expected<std::vector<Layer>, Error> load_layers(const std::vector<Source>& sources, Builder& builder,
                                                     const LoadOptions& options);

}  // namespace plyx
