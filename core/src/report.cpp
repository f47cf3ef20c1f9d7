/*
 * Picks a help text by the kind of an error and turns an error with its causes into printable
 * text. attach_hint switches on the kind and, for interpolation problems, on the error's flags as
 * well. render_error_chain walks from the error down its causes; render_error_text joins the
 * resulting pieces and operator<< writes that joined text, so a change to the chain's wording
 * reaches both.
 */
#include "hints.hpp"

#include <ostream>
#include <string_view>

#include "plyx/report.hpp"

namespace plyx {

namespace {

// Opens with a colon and not with a newline, so it reads on from the text before it; the hints
// that open with "\nhelp:" start a line of their own.
constexpr std::string_view kFormatHint = ": give the source a format";
constexpr std::string_view kIndexHint =
    "\nhelp: an override writes object keys only; an index like servers[0] can be read\n"
    "      by a ${...} reference but never written \u2014 put the value in a source instead";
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
constexpr std::string_view kNonFiniteHint = "\nhelp: write TOML, which can represent inf and nan";
constexpr std::string_view kNullHint =
    "\nhelp: write JSON, give a string to write in place of null (Output::null_as), or remove the null";
constexpr std::string_view kIntegerHint = "\nhelp: TOML integers are signed 64-bit; write JSON instead";
constexpr std::string_view kMixedHint = "\nhelp: choose one with Output::format";

}  // namespace

Error attach_hint(Error error) {
  switch (error.kind()) {
    case ErrorKind::StdinNeedsFormat:
    case ErrorKind::UnknownExtension: return std::move(error).with_hint(std::string(kFormatHint));
    case ErrorKind::IndexInKeyPath: return std::move(error).with_hint(std::string(kIndexHint));
    case ErrorKind::MixedFormats: return std::move(error).with_hint(std::string(kMixedHint));
    case ErrorKind::InterpCycle: return std::move(error).with_hint(std::string(kCycleHint));
    // One error can stand for several kinds of problem, one flag bit for each, so the help is put
    // together: with the syntax and unresolved bits set, the syntax help comes first and the
    // unresolved help follows on its own line.
    case ErrorKind::InterpProblems: {
      unsigned flags = error.flags();
      std::string hint;
      if (flags & kProblemSyntax) hint += kSyntaxHint;
      if (flags & kProblemUnresolved) hint += kUnresolvedHint;
      if (flags & kProblemNotStringifiable) hint += kNotStringifiableHint;
      return std::move(error).with_hint(std::move(hint));
    }
    case ErrorKind::NonFiniteFloat: return std::move(error).with_hint(std::string(kNonFiniteHint));
    case ErrorKind::NullInToml: return std::move(error).with_hint(std::string(kNullHint));
    case ErrorKind::IntegerOutOfRange: return std::move(error).with_hint(std::string(kIntegerHint));
    default: break;
  }
  return error;
}

std::vector<std::string> render_error_chain(const Error& error) {
  std::vector<std::string> pieces;
  pieces.push_back("error: " + error.text() + "\n");
  // Causes are followed until a null one, outermost first and at the same indent: an error "a"
  // caused by "b" caused by "c" gives "error: a", "  caused by: b" and "  caused by: c", each
  // ending in a newline.
  for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
    pieces.push_back("  caused by: " + cause->text() + "\n");
  }
  return pieces;
}

std::string render_error_text(const Error& error) {
  std::string text;
  for (const std::string& piece : render_error_chain(error)) text += piece;
  return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << render_error_text(error); }

}  // namespace plyx
