/*
 * Holds the command line's help texts and attaches them to errors: one table serves general and
 * schema errors through with_help, while a separate hint covers --unset.
 */
#include "wording.hpp"

#include <string>
#include <string_view>

#include "plyx/hints.hpp"

namespace plyx::cli {

namespace {

// A hint is shown directly after the message, so each one starts with a newline to open a help
// line, or with a colon or space to continue the last line.
constexpr HelpWords kProgram{
    .format = ": pass --input-format json or --input-format toml",
    .set_index = "\nhelp: --set takes KEY.PATH=VALUE; an index like servers[0] can be read\n"
                 "      by a ${...} reference but never written \u2014 put the value in a file instead",
    .directory = "\nhelp: `plyx {}/*.toml` merges its files as layers",
    .mixed_formats = "\nhelp: pass -f json or -f toml",
    .mixed_message = "inputs mix {} formats; -f is required to choose the output format",
    .unresolved = "",
    .drop_interpolate = "\nhelp: drop --interpolate to pass `${...}` through untouched",
    .non_finite = "\nhelp: emit TOML with -f toml, which can represent inf and nan",
    .null_in_toml = "\nhelp: emit JSON with -f json, substitute with --null-as, or remove the null",
    .integer_out_of_range = "\nhelp: TOML integers are signed 64-bit; emit JSON with -f json",
    .schema_maps = " (--schema-map)",
};

constexpr std::string_view kUnsetIndexHint =
    "\nhelp: --unset removes a key; an element of an array cannot be removed alone \u2014\n"
    "      give the array without it in a later layer instead";

}  // namespace

Error for_program(Error error) { return with_help(std::move(error), kProgram); }

// Only Plain errors get the table's words; the others, such as Directory, pass through unchanged,
// since advice about merging layers would not fit a schema.
Error for_schema(Error error) {
  return error.kind() == ErrorKind::Plain ? with_help(std::move(error), kProgram) : error;
}

// Replaces the present hint without checking the kind or the path, so the caller must have matched
// the error to --unset first.
Error for_unset(Error error) { return std::move(error).with_hint(std::string(kUnsetIndexHint)); }

}  // namespace plyx::cli
