// Reading layer arguments (files and stdin) into text, and whole layers into
// object Values.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/format.hpp"
#include "plyx/ir.hpp"

namespace plyx {

// The most one input may hold; more is refused rather than read forever
// (a FIFO, /dev/zero).
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

struct LoadError {
  enum class Case { StdinNeedsFormat, Directory, UnknownExtension };
  Case kind;
  std::string path;  // the argument verbatim; empty for StdinNeedsFormat

  std::string message() const;
  Error to_error() const;
};

struct Input {
  bool is_stdin = false;
  std::string path;  // the argument verbatim, empty for stdin
  Format format = Format::Json;
  // The whole content, valid UTF-8.
  std::string text;

  // "<stdin>" or the path.
  std::string display_name() const { return is_stdin ? "<stdin>" : path; }
};

// `-` names standard input, read from `stdin_fd`. Inputs larger than
// `max_bytes` and inputs that are not UTF-8 are refused ("reading `{path}`" or
// "reading stdin", caused by "stream did not contain valid UTF-8"). Reading
// stops after a NUL byte, which no document may hold: the text then ends with
// it and fails to parse there.
std::expected<Input, Error> read_input(std::string_view arg, std::optional<Format> forced,
                                       int stdin_fd = 0, std::size_t max_bytes = kMaxInputBytes);

// Where one layer comes from: a file, standard input, or text the caller
// already holds.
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

  static Source file(std::string path, std::optional<Format> format = std::nullopt) {
    return Source{Kind::File, std::move(path), format, {}};
  }
  static Source standard_input(std::optional<Format> format) { return Source{Kind::Stdin, {}, format, {}}; }
  static Source in_memory(std::string name, std::string text, std::optional<Format> format = std::nullopt) {
    return Source{Kind::Text, std::move(name), format, std::move(text)};
  }
  // A command-line argument: `-` is standard input, anything else a path.
  static Source argument(std::string_view arg, std::optional<Format> format) {
    return arg == "-" ? standard_input(format) : file(std::string(arg), format);
  }
  // "<stdin>" or the name.
  std::string display_name() const { return kind == Kind::Stdin ? "<stdin>" : name; }
};

struct Layers {
  std::vector<Value> values;
  std::vector<Format> formats;
  // Whether any layer holds an infinity or a NaN (only TOML can say them).
  bool non_finite = false;
};

// Every source in order, each read and parsed before the next is opened; the
// first error ends loading. Standard input is read from `stdin_fd`. Text held
// in memory is checked like a file: "reading `{name}`" when it is not UTF-8,
// UnknownExtension when it has no format.
//
// Inside a StorageScope the storage keeps what was read, and the layers'
// strings point into it instead of holding copies; big regular files are then
// mapped rather than read. A file that changes while it is mapped fails its
// layer with "reading `{path}`", caused by "the file changed while plyx was
// reading it" (and any later use of the storage can ask it, Storage::damage).
std::expected<Layers, Error> load_layers(const std::vector<Source>& sources, int stdin_fd = 0);

}  // namespace plyx
