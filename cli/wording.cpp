#include "wording.hpp"

#include <string>
#include <string_view>

namespace plyx::cli {

namespace {

constexpr std::string_view kSameLineFormatHint = ": pass --input-format json or --input-format toml";
constexpr std::string_view kSetIndexHint =
    "\nhelp: --set takes KEY.PATH=VALUE; an index like servers[0] can be read\n"
    "      by a ${...} reference but never written \u2014 put the value in a file instead";
constexpr std::string_view kUnsetIndexHint =
    "\nhelp: --unset removes a key; an element of an array cannot be removed alone \u2014\n"
    "      give the array without it in a later layer instead";
constexpr std::string_view kMixedFormatsHint = "\nhelp: pass -f json or -f toml";
constexpr std::string_view kDropInterpolateHint =
    "\nhelp: drop --interpolate to pass `${...}` through untouched";
constexpr std::string_view kNonFiniteHint =
    "\nhelp: emit TOML with -f toml, which can represent inf and nan";
constexpr std::string_view kNullHint =
    "\nhelp: emit JSON with -f json, substitute with --null-as, or remove the null";
constexpr std::string_view kIntegerHint =
    "\nhelp: TOML integers are signed 64-bit; emit JSON with -f json";

}  // namespace

Error for_program(Error error) {
  switch (error.kind()) {
    case ErrorKind::Directory: {
      std::string hint = "\nhelp: `plyx " + error.subject() + "/*.toml` merges its files as layers";
      return std::move(error).with_hint(std::move(hint));
    }
    case ErrorKind::StdinNeedsFormat:
    case ErrorKind::UnknownExtension: return std::move(error).with_hint(std::string(kSameLineFormatHint));
    case ErrorKind::IndexInKeyPath: return std::move(error).with_hint(std::string(kSetIndexHint));
    case ErrorKind::MixedFormats: {
      std::string message = "inputs mix " + error.subject() + " formats; -f is required to choose the output format";
      return std::move(error).with_message(std::move(message)).with_hint(std::string(kMixedFormatsHint));
    }
    case ErrorKind::InterpProblems: {
      // The library's help for references holds; the program adds its option.
      std::string hint = error.hint();
      if (error.flags() & (kProblemSyntax | kProblemUnresolved)) hint += kDropInterpolateHint;
      return std::move(error).with_hint(std::move(hint));
    }
    case ErrorKind::NonFiniteFloat: return std::move(error).with_hint(std::string(kNonFiniteHint));
    case ErrorKind::NullInToml: return std::move(error).with_hint(std::string(kNullHint));
    case ErrorKind::IntegerOutOfRange: return std::move(error).with_hint(std::string(kIntegerHint));
    default: break;
  }
  return error;
}

Error for_unset(Error error) { return std::move(error).with_hint(std::string(kUnsetIndexHint)); }

}  // namespace plyx::cli
