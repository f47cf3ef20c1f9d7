/*
 * Attaches help to an error by its kind, in wording that the calling program can replace piece by
 * piece. with_help chooses a text for the kind: the caller's words where they are not empty, the
 * library's otherwise. Some texts take the error's subject in place of `{}`. attach_hint is the
 * same path without words of the caller's own.
 */
#include "report/hints.hpp"

#include <string>

#include "plyx/hints.hpp"

namespace plyx {

namespace {

// The library's own wording, used where the caller's entry is empty. An entry that is empty here
// too, such as the one for directories, means that the error gets no help unless the caller brings
// some.
constexpr HelpWords kLibrary{
    .format = ": give the source a format",
    .set_index = "\nhelp: an override writes object keys only; an index like servers[0] can be read\n"
                 "      by a ${...} reference but never written \u2014 put the value in a source instead",
    .directory = "",
    .mixed_formats = "\nhelp: choose one with Output::format",
    .mixed_message = "",
    .unresolved = "\nhelp: `${key.path}` names a key in the merged document, `${env:NAME}` an environment "
                  "variable",
    .drop_interpolate = "",
    .non_finite = "\nhelp: write TOML, which can represent inf and nan",
    .null_in_toml = "\nhelp: write JSON, give a string to write in place of null (Output::null_as), or remove the null",
    .integer_out_of_range = "\nhelp: TOML integers are signed 64-bit; write JSON instead",
    .schema_maps = " (SchemaOptions::maps, RequestOptions::schema_maps)",
};
// This text and the two after it are the same for every caller: HelpWords is not consulted for
// them.
constexpr std::string_view kCycle = "\nhelp: a reference may not resolve, directly or indirectly, to itself";
constexpr std::string_view kSyntax =
    "\nhelp: a reference is `${key.path}` (with `[n]` for array elements) or `${env:NAME}`; "
    "write `$$` for a literal `$`";
constexpr std::string_view kNotStringifiable =
    "\nhelp: an object or array reference must be the whole string, not embedded in one";

// An empty text counts as not given, so a caller cannot use one to silence the library's help.
std::string_view either(std::string_view own, std::string_view library) { return own.empty() ? library : own; }

// `text` with its `{}` replaced by `subject`.
std::string filled(std::string_view text, const std::string& subject) {
  std::string out(text);
  // Just the first `{}` is replaced, and a text without one comes back as it is. The subject is
  // not searched again, so braces inside it stay: "{} is a directory" with subject "a{}" gives
  // "a{} is a directory".
  if (std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, subject);
  return out;
}

}  // namespace

Error with_help(Error error, const HelpWords& words) {
  std::string hint;
  switch (error.kind()) {
    case ErrorKind::Directory: hint = filled(either(words.directory, kLibrary.directory), error.subject()); break;
    case ErrorKind::StdinNeedsFormat:
    case ErrorKind::UnknownExtension: hint = either(words.format, kLibrary.format); break;
    case ErrorKind::IndexInKeyPath: hint = either(words.set_index, kLibrary.set_index); break;
    case ErrorKind::MixedFormats:
      // The message is replaced before the hint is attached at the end, and the subject goes into
      // the new message.
      if (!words.mixed_message.empty()) error = std::move(error).with_message(filled(words.mixed_message, error.subject()));
      hint = either(words.mixed_formats, kLibrary.mixed_formats);
      break;
    case ErrorKind::InterpCycle: hint = kCycle; break;
    case ErrorKind::InterpProblems: {
      unsigned flags = error.flags();
      if (flags & kProblemSyntax) hint += kSyntax;
      if (flags & kProblemUnresolved) hint += either(words.unresolved, kLibrary.unresolved);
      if (flags & kProblemNotStringifiable) hint += kNotStringifiable;
      // Added once, after the other texts, even when both bits are set; an error with just the
      // not-stringifiable bit goes without it.
      if (flags & (kProblemSyntax | kProblemUnresolved)) hint += words.drop_interpolate;
      break;
    }
    case ErrorKind::NonFiniteFloat: hint = either(words.non_finite, kLibrary.non_finite); break;
    case ErrorKind::NullInToml: hint = either(words.null_in_toml, kLibrary.null_in_toml); break;
    case ErrorKind::IntegerOutOfRange:
      hint = either(words.integer_out_of_range, kLibrary.integer_out_of_range);
      break;
    case ErrorKind::Plain:
      // Plain covers errors of many sorts, so the flag, not the kind, decides whether the schema
      // help applies.
      if (!(error.flags() & kUnresolvedSchemaReference)) return error;
      hint = either(words.schema_maps, kLibrary.schema_maps);
      break;
    default: return error;
  }
  if (hint.empty()) return error;
  return std::move(error).with_hint(std::move(hint));
}

Error attach_hint(Error error) { return with_help(std::move(error)); }

}  // namespace plyx
