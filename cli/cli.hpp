// The command line: one declaration of plyx's arguments drives parsing, both
// help screens, the version line and every usage error.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plyx/format.hpp"
#include "plyx/merge.hpp"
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
  // Each KEY.PATH=VALUE as given, checked against the path grammar.
  std::vector<std::string> set;
  bool shallow = false;
  std::optional<Format> format;
  std::optional<std::string> null_as;  // present-and-empty differs from absent
  bool interpolate = false;
  bool strict = false;
  bool compact = false;
  // Instead of the document: where the values at these paths came from
  // (each checked against the ${...} path grammar), or every value's origin
  // as JSON. At most one of explain, origins and annotate is asked for.
  std::vector<std::string> explain;
  bool origins = false;
  // The document as TOML, each line followed by where its value came from.
  // Only with an output that is TOML before the run (planned_output_format).
  bool annotate = false;
  // The variables whose names begin with this prefix (never empty) as a
  // layer between the files and the --set layers.
  std::optional<std::string> env_prefix;
  // How arrays merge at some paths, in the order given: each KEY.PATH=RULE
  // as given, checked (ArrayRule::parse).
  std::vector<std::string> arrays;
  // Keys removed from the merged document, each path as given, checked
  // against the grammar. A path may hold an index: the run refuses it, as it
  // refuses one in a --set path.
  std::vector<std::string> unset;
  // Instead of the document: the value at this path, as a script reads it
  // (checked against the ${...} path grammar). Not with explain, origins or
  // annotate.
  std::optional<std::string> get;
  // The JSON Schema file the finished document is checked against, before
  // anything is printed; the URI prefixes its references are read under
  // (URI, DIR), in the order given; whether its common formats are asserted.
  // The last two only with a schema.
  std::optional<std::string> schema;
  std::vector<std::pair<std::string, std::string>> schema_maps;
  bool schema_formats = false;

  // `argv[0]` is the name the program was invoked under and is not looked at.
  // Never exits and never prints: help, version and usage errors come back as
  // an EarlyExit. Left to right, whichever comes first decides: a help or
  // version request, or the first invalid argument. Then the arguments are
  // judged together: two of --explain, --origins, --annotate and --get,
  // --annotate with an output planned as JSON, and --schema-map or
  // --schema-formats without --schema are usage errors.
  static std::expected<Cli, EarlyExit> parse(std::span<const std::string_view> argv);
};

// The output format as the command line settles it before anything is read,
// the one a run would choose: -f; else JSON when there are no files; else
// --input-format; else the format of the extension every file has. Nothing
// when that is not known yet: files of both formats, a name without a
// `.json` or `.toml` extension, or `-` without --input-format; the run then
// fails as it would without --annotate.
std::optional<Format> planned_output_format(const Cli& cli);

// The texts the parser prints, for tests and for the run.
std::string short_help();
std::string long_help();
std::string version_text();

// One declared argument as the help screens present it, so that other
// descriptions of the command line (the manual page) can be checked against
// the declaration itself.
struct ArgumentDoc {
  std::string_view long_name;   // without `--`; empty for the FILE positional
  char short_name = 0;          // 0: none
  std::string_view value_name;  // empty for flags, help and version
  std::string_view help;
  std::string_view long_help;   // what --help shows for it
  std::span<const std::string_view> possible_values;
  bool repeatable = false;
};

// Every argument, in the order both help screens list them: the positional
// first, help and version last.
std::vector<ArgumentDoc> arguments();

}  // namespace plyx::cli
