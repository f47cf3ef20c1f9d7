#include <string>
#include <string_view>
#include <vector>

#include "module.hpp"
#include "plyx/report.hpp"

namespace plyx::node {

namespace {

// The library's help names its C++ settings (Output::null_as, "give the
// source a format"); a JavaScript caller knows the options of load() and
// stringify() instead. The texts that name no setting are the library's.
constexpr std::string_view kFormatHint = ": pass inputFormat: 'json' or inputFormat: 'toml'";
constexpr std::string_view kSetIndexHint =
    "\nhelp: set takes 'KEY.PATH=VALUE'; an index like servers[0] can be read\n"
    "      by a ${...} reference but never written \u2014 put the value in a file instead";
constexpr std::string_view kDirectoryHint = "\nhelp: name the directory's files as layers instead";
constexpr std::string_view kSyntaxHint =
    "\nhelp: a reference is `${key.path}` (with `[n]` for array elements) or `${env:NAME}`; "
    "write `$$` for a literal `$`";
constexpr std::string_view kUnresolvedHint =
    "\nhelp: `${key.path}` names a key in the merged document, `${env:NAME}` an environment "
    "variable (options.env when given)";
constexpr std::string_view kNotStringifiableHint =
    "\nhelp: an object or array reference must be the whole string, not embedded in one";
constexpr std::string_view kDropInterpolateHint =
    "\nhelp: leave out interpolate: true to pass `${...}` through untouched";
constexpr std::string_view kNonFiniteHint = "\nhelp: write TOML, which can represent inf and nan";
constexpr std::string_view kNullHint =
    "\nhelp: write JSON, pass nullAs: '...' to write a string in place of null, or remove the null";
constexpr std::string_view kIntegerHint = "\nhelp: TOML integers are signed 64-bit; write JSON instead";

const char* kind_name(ErrorKind kind) { return error_kind_name(kind); }

}  // namespace

Error for_js(Error error) {
  switch (error.kind()) {
    case ErrorKind::Directory: return std::move(error).with_hint(std::string(kDirectoryHint));
    case ErrorKind::StdinNeedsFormat:
    case ErrorKind::UnknownExtension: return std::move(error).with_hint(std::string(kFormatHint));
    case ErrorKind::IndexInKeyPath: return std::move(error).with_hint(std::string(kSetIndexHint));
    case ErrorKind::InterpProblems: {
      unsigned flags = error.flags();
      std::string hint;
      if (flags & kProblemSyntax) hint += kSyntaxHint;
      if (flags & kProblemUnresolved) hint += kUnresolvedHint;
      if (flags & kProblemNotStringifiable) hint += kNotStringifiableHint;
      if (flags & (kProblemSyntax | kProblemUnresolved)) hint += kDropInterpolateHint;
      return std::move(error).with_hint(std::move(hint));
    }
    case ErrorKind::NonFiniteFloat: return std::move(error).with_hint(std::string(kNonFiniteHint));
    case ErrorKind::NullInToml: return std::move(error).with_hint(std::string(kNullHint));
    case ErrorKind::IntegerOutOfRange: return std::move(error).with_hint(std::string(kIntegerHint));
    default: break;
  }
  return error;
}

Napi::Value to_js_error(Napi::Env env, const Error& error) {
  // Innermost first, so that each error can be handed its cause.
  Napi::Value cause = env.Undefined();
  std::vector<const Error*> chain;
  for (const Error* e = &error; e != nullptr; e = e->cause()) chain.push_back(e);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Error& e = **it;
    std::string message;
    for (const std::string& piece : render_error_chain(e)) message += piece;
    // The rendering ends in a line feed, as the program's standard error
    // does; a JavaScript message has none at its end.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    Napi::Object details = Napi::Object::New(env);
    details.Set("kind", kind_name(e.kind()));
    details.Set("hint", e.hint());
    if (const auto& where = e.location()) {
      Napi::Object location = Napi::Object::New(env);
      location.Set("source", where->source);
      location.Set("line", static_cast<double>(where->line));
      location.Set("column", static_cast<double>(where->column));
      details.Set("location", location);
    }
    if (!cause.IsUndefined()) details.Set("cause", cause);
    cause = classes(env).plyx_error.New({Napi::String::New(env, message), details});
  }
  return cause;
}

}  // namespace plyx::node
