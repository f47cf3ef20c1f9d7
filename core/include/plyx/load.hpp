// Reading layer arguments (files and stdin) into text, and whole layers into
// object Values.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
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

struct Layers {
  std::vector<Value> values;
  std::vector<Format> formats;
};

// Every argument in order, each read and parsed before the next is opened;
// the first error ends loading. `before_parse`, when given, is called with the
// size of each text once it is read, before it is parsed: the program uses it
// to ready the allocator for the tree to come.
std::expected<Layers, Error> load_layers(const std::vector<std::string>& files,
                                         std::optional<Format> forced, int stdin_fd = 0,
                                         void (*before_parse)(std::size_t text_bytes) = nullptr);

}  // namespace plyx
