#include "plyx/report.hpp"

#include <string_view>

namespace plyx {

namespace {

constexpr std::string_view kSameLineFormatHint = ": pass --input-format json or --input-format toml";
constexpr std::string_view kSetIndexHint =
    "\nhelp: --set takes KEY.PATH=VALUE; an index like servers[0] can be read\n"
    "      by a ${...} reference but never written \u2014 put the value in a file instead";
constexpr std::string_view kMixedFormatsHint = "\nhelp: pass -f json or -f toml";
constexpr std::string_view kCycleHint =
    "\nhelp: a reference may not resolve, directly or indirectly, to itself";
constexpr std::string_view kSyntaxHint =
    "\nhelp: a reference is `${key.path}` (with `[n]` for array elements) or `${env:NAME}`; "
    "write `$$` for a literal `$`";
constexpr std::string_view kUnresolvedHint =
    "\nhelp: `${key.path}` names a key in the merged document, `${env:NAME}` an environment "
    "variable";
constexpr std::string_view kNotStringifiableHint =
    "\nhelp: an object or array reference must be the whole string, not embedded in one";
constexpr std::string_view kDropInterpolateHint =
    "\nhelp: drop --interpolate to pass `${...}` through untouched";
constexpr std::string_view kNonFiniteHint =
    "\nhelp: emit TOML with -f toml, which can represent inf and nan";
constexpr std::string_view kNullHint =
    "\nhelp: emit JSON with -f json, substitute with --null-as, or remove the null";
constexpr std::string_view kIntegerHint =
    "\nhelp: TOML integers are signed 64-bit; emit JSON with -f json";

}  // namespace

Error attach_hint(Error error) {
  switch (error.kind()) {
    case ErrorKind::Directory: {
      std::string hint = "\nhelp: `plyx " + error.subject() + "/*.toml` merges its files as layers";
      return std::move(error).with_hint(hint);
    }
    case ErrorKind::StdinNeedsFormat:
    case ErrorKind::UnknownExtension: return std::move(error).with_hint(kSameLineFormatHint);
    case ErrorKind::IndexInKeyPath: return std::move(error).with_hint(kSetIndexHint);
    case ErrorKind::MixedFormats: return std::move(error).with_hint(kMixedFormatsHint);
    case ErrorKind::InterpCycle: return std::move(error).with_hint(kCycleHint);
    case ErrorKind::InterpProblems: {
      unsigned flags = error.flags();
      std::string hint;
      if (flags & kProblemSyntax) hint += kSyntaxHint;
      if (flags & kProblemUnresolved) hint += kUnresolvedHint;
      if (flags & kProblemNotStringifiable) hint += kNotStringifiableHint;
      if (flags & (kProblemSyntax | kProblemUnresolved)) hint += kDropInterpolateHint;
      return std::move(error).with_hint(hint);
    }
    case ErrorKind::NonFiniteFloat: return std::move(error).with_hint(kNonFiniteHint);
    case ErrorKind::NullInToml: return std::move(error).with_hint(kNullHint);
    case ErrorKind::IntegerOutOfRange: return std::move(error).with_hint(kIntegerHint);
    case ErrorKind::Plain:
    case ErrorKind::TypeConflict:
    case ErrorKind::BadDatetime: break;
  }
  return error;
}

std::vector<std::string> render_error_chain(const Error& error) {
  std::vector<std::string> pieces;
  pieces.push_back("error: " + error.text() + "\n");
  for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
    pieces.push_back("  caused by: " + cause->text() + "\n");
  }
  return pieces;
}

}  // namespace plyx
