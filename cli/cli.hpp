// The command line: one declaration of plyx's arguments drives parsing, both
// help screens, the version line and every usage error.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/format.hpp"
#include "plyx/path.hpp"

namespace plyx::cli {

// What the process should do instead of a run: print help or the version
// (status 0), or report a usage error (status 2). Exactly what to write on
// each stream; the caller does the writing and exits.
struct EarlyExit {
  int status = 0;
  std::string out;
  std::string err;
};

// One parsed command line, read-only after parsing.
struct Cli {
  std::vector<std::string> files;  // verbatim argument bytes, not necessarily UTF-8
  std::optional<Format> input_format;
  std::vector<PathLeaf> set;  // values still raw text
  bool shallow = false;
  std::optional<Format> format;
  std::optional<std::string> null_as;  // present-and-empty differs from absent
  bool interpolate = false;
  bool strict = false;
  bool compact = false;

  // `argv[0]` is the name the program was invoked under and is not looked at.
  // Never exits and never prints: help, version and usage errors come back as
  // an EarlyExit. Left to right, whichever comes first decides: a help or
  // version request, or the first invalid argument.
  static std::expected<Cli, EarlyExit> parse(std::span<const std::string_view> argv);
};

// The texts the parser prints, for tests and for the run.
std::string short_help();
std::string long_help();
std::string version_text();

}  // namespace plyx::cli
