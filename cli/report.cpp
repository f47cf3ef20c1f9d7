#include "report.hpp"

#include <cerrno>
#include <unistd.h>

namespace plyx::cli {

namespace {

constexpr std::string_view kSameLineFormatHint = ": pass --input-format json or --input-format toml";
constexpr std::string_view kSetIndexHint =
    "\nhelp: --set takes KEY.PATH=VALUE; an index like servers[0] can be read\n"
    "      by a ${...} reference but never written \u2014 put the value in a file instead";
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

Error hinted(const Error& error, std::string_view hint) {
  return Error(error.message() + std::string(hint));
}

}  // namespace

Error attach_hint(Error error) {
  switch (error.kind()) {
    case ErrorKind::Directory:
      return hinted(error, "\nhelp: `plyx " + error.subject() + "/*.toml` merges its files as layers");
    case ErrorKind::StdinNeedsFormat:
    case ErrorKind::UnknownExtension: return hinted(error, kSameLineFormatHint);
    case ErrorKind::InterpCycle: return hinted(error, kCycleHint);
    case ErrorKind::InterpProblems: {
      unsigned flags = error.flags();
      std::string hint;
      if (flags & kProblemSyntax) hint += kSyntaxHint;
      if (flags & kProblemUnresolved) hint += kUnresolvedHint;
      if (flags & kProblemNotStringifiable) hint += kNotStringifiableHint;
      if (flags & (kProblemSyntax | kProblemUnresolved)) hint += kDropInterpolateHint;
      return hinted(error, hint);
    }
    case ErrorKind::NonFiniteFloat: return hinted(error, kNonFiniteHint);
    case ErrorKind::NullInToml: return hinted(error, kNullHint);
    case ErrorKind::IntegerOutOfRange: return hinted(error, kIntegerHint);
    case ErrorKind::Plain:
    case ErrorKind::IndexInKeyPath:
    case ErrorKind::TypeConflict:
    case ErrorKind::BadDatetime: break;
  }
  return error;
}

Error attach_set_hint(Error error) {
  if (error.kind() != ErrorKind::IndexInKeyPath) return error;
  return hinted(error, kSetIndexHint);
}

std::vector<std::string> render_error_chain(const Error& error) {
  std::vector<std::string> pieces;
  pieces.push_back("error: " + error.message() + "\n");
  for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
    pieces.push_back("  caused by: " + cause->message() + "\n");
  }
  return pieces;
}

void print_error_chain(const Error& error, int fd) {
  for (const std::string& piece : render_error_chain(error)) write_diagnostic(fd, piece);
}

void write_diagnostic(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace plyx::cli
