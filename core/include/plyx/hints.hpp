// The help an error gets, by its kind, in the words of whoever shows it.
//
// The library's help names its own settings (Request, Output); a program or
// a language module names its options instead. Each gives the words that
// differ, and the one table below attaches them: a front end never writes
// its own switch over error kinds.
#pragma once

#include <string_view>

#include "plyx/error.hpp"

namespace plyx {

// An empty text means the library's words for it.
struct HelpWords {
  // Ends the message of a source that needs a format (StdinNeedsFormat,
  // UnknownExtension) on its own line: ": give the source a format".
  std::string_view format;
  // IndexInKeyPath: an override that names an array element.
  std::string_view set_index;
  // Directory; `{}` stands for the directory as named. The library has none.
  std::string_view directory;
  // MixedFormats: the help, and the message, `{}` standing for the two
  // formats ("json and toml").
  std::string_view mixed_formats;
  std::string_view mixed_message;
  // InterpProblems: the help for a reference that names nothing, and a line
  // that follows the help of a malformed or unresolved reference.
  std::string_view unresolved;
  std::string_view drop_interpolate;
  // What an output format cannot hold.
  std::string_view non_finite;
  std::string_view null_in_toml;
  std::string_view integer_out_of_range;
  // A schema reference that nothing answered (a Plain error flagged
  // kUnresolvedSchemaReference): how the caller maps URIs to folders,
  // continuing the message's last line: " (--schema-map)".
  std::string_view schema_maps;
};

// The flag of a Plain error about a schema reference that no document of
// the schema, bundled meta-schema or mapped folder answers.
inline constexpr unsigned kUnresolvedSchemaReference = 1u << 0;

// The error with the help of its kind in `words` (the library's where a
// text is empty) in place of any it had; its message, cause, kind and
// subject are kept, but for a MixedFormats message given in `words`. An
// error of a kind without help is returned as it is.
Error with_help(Error error, const HelpWords& words = {});

}  // namespace plyx
