// Where the layers of a request come from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plyx/format.hpp"

namespace plyx {

// The most one source may hold; more is refused rather than read forever
// (a FIFO, /dev/zero).
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

// One layer's origin: a file, standard input, or text the caller holds.
//
// Every source must be UTF-8 text in its format, and its top level an
// object. Reading stops at a NUL byte, which no document may hold, so that a
// stream of them fails at once.
struct Source {
  enum class Kind : unsigned char { File, Stdin, Text };
  Kind kind = Kind::File;
  // File: the path as given. Text: the name its messages use, and from which
  // its format is inferred when none is given. Stdin: unused.
  std::string name;
  // The layer's format. Absent: inferred from the name's `.json` or `.toml`
  // extension; standard input has no name and so needs one.
  std::optional<Format> format;
  std::string text;  // Text: the layer itself
  // File: a file that does not exist is an empty layer instead of an error,
  // and has no say in the output format. Any other failure still fails.
  bool optional = false;

  static Source file(std::string path, std::optional<Format> format = std::nullopt) {
    return Source{Kind::File, std::move(path), format, {}, false};
  }
  static Source optional_file(std::string path, std::optional<Format> format = std::nullopt) {
    return Source{Kind::File, std::move(path), format, {}, true};
  }
  static Source standard_input(std::optional<Format> format) {
    return Source{Kind::Stdin, {}, format, {}, false};
  }
  static Source in_memory(std::string name, std::string text, std::optional<Format> format = std::nullopt) {
    return Source{Kind::Text, std::move(name), format, std::move(text), false};
  }
  // A command-line argument: `-` is standard input, anything else a path.
  static Source argument(std::string_view arg, std::optional<Format> format) {
    return arg == "-" ? standard_input(format) : file(std::string(arg), format);
  }
  // "<stdin>" or the name.
  std::string display_name() const { return kind == Kind::Stdin ? "<stdin>" : name; }
};

}  // namespace plyx
