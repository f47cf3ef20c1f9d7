// The error value every stage returns.
//
// A message (possibly several lines), an optional cause (itself an Error),
// what kind of failure it is, where in a source it happened when that is
// known, and help kept apart from the message so that a caller may show
// either. An error that adds context to another (Error::context) takes on
// its cause's kind and location, so the outermost error of a chain tells
// what went wrong.
#pragma once

#include <version>

// Before anything else fails to compile, say why in one line.
#if __cplusplus <= 202002L || !defined(__cpp_lib_expected)
#error "plyx needs C++23 (-std=c++23 or later) and a standard library with std::expected (GCC 12's libstdc++ or later)"
#include <plyx-stops-here-without-cpp23>
#endif

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plyx {

enum class ErrorKind {
  Plain,  // nothing more specific
  // Reading a source.
  FileNotFound,      // subject: the path
  Unreadable,        // the file or stream could not be read, or is too large
  NotUtf8,           // a source that is not UTF-8 text
  FileChanged,       // a mapped file changed while its document used it
  Directory,         // subject: the path as given
  UnknownExtension,  // no format given and none inferred; subject: the name
  StdinNeedsFormat,
  Syntax,            // location(): where the text stops being JSON or TOML
  NotAnObject,       // a source whose top level is not an object
  // Key paths.
  PathSyntax,  // a malformed path or override
  IndexInKeyPath,
  // Merging.
  TypeConflict,
  MergeByField,  // an element of an array merged by a field that is no table or lacks it
  // Interpolation.
  InterpCycle,
  InterpProblems,  // flags: the ProblemFlags present in the list
  InterpTooDeep,
  InterpTooLarge,
  // Writing a document.
  MixedFormats,  // no output format, and the sources have two; subject: "json and toml"
  NonFiniteFloat,
  NullInToml,
  IntegerOutOfRange,
  BadDatetime,  // also: a typed read of a string that holds no date-time
  Output,  // the sink failed
  // Typed reads.
  NotFound,    // nothing at the path
  WrongKind,   // something of another kind at the path
  OutOfRange,  // a number that the requested type cannot hold
  BadDuration,  // a string read as a duration that is not one
  UnknownKey,   // a key that no field of a struct takes
};

// Which kinds of interpolation problem a report holds.
enum ProblemFlags : unsigned {
  kProblemSyntax = 1u << 0,
  kProblemUnresolved = 1u << 1,
  kProblemNotStringifiable = 1u << 2,
};

// A place in a source's text.
struct Location {
  std::string source;  // the source's name as messages give it ("<stdin>" for standard input)
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in characters
  friend bool operator==(const Location&, const Location&) = default;
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(ErrorKind kind, std::string message, std::string subject = {}, unsigned flags = 0)
      : message_(std::move(message)), subject_(std::move(subject)), kind_(kind), flags_(flags) {}

  // A new error whose message is the context and whose cause is `cause`; it
  // has the cause's kind, subject, flags and location.
  static Error context(std::string message, Error cause) {
    Error e(cause.kind_, std::move(message), cause.subject_, cause.flags_);
    e.location_ = cause.location_;
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // The kind's own display text, without help.
  const std::string& message() const noexcept { return message_; }
  const Error* cause() const noexcept { return cause_.get(); }
  ErrorKind kind() const noexcept { return kind_; }
  // The name the error is about, when its kind has one (see ErrorKind); for
  // a typed read, the path of the value at fault.
  const std::string& subject() const noexcept { return subject_; }
  unsigned flags() const noexcept { return flags_; }
  // Syntax: where the text stops being JSON or TOML. A typed read through a
  // document that keeps origins: where the value at fault was written, with
  // the override (`a.b=1`, line 1) or the variable (`APP_PORT`, line and
  // column 0) as the source when it came from one.
  const std::optional<Location>& location() const noexcept { return location_; }
  // Text shown right after the message: "\nhelp: ..." lines, or words that
  // continue the message's last line. Empty when there is none.
  const std::string& hint() const noexcept { return hint_; }
  // The message followed by the hint: what a report shows for this error.
  std::string text() const { return message_ + hint_; }

  // The same error with `hint` in place of its hint.
  Error with_hint(std::string hint) && {
    hint_ = std::move(hint);
    return std::move(*this);
  }
  // The same error with `message` in place of its message.
  Error with_message(std::string message) && {
    message_ = std::move(message);
    return std::move(*this);
  }
  Error at(Location location) && {
    location_ = std::move(location);
    return std::move(*this);
  }

 private:
  std::string message_;
  std::string subject_;
  std::string hint_;
  std::shared_ptr<const Error> cause_;
  std::optional<Location> location_;
  ErrorKind kind_ = ErrorKind::Plain;
  unsigned flags_ = 0;
};

// The kind's name as it is spelled above: "FileNotFound", "TypeConflict".
const char* error_kind_name(ErrorKind kind) noexcept;

// An error from the operating system, in the form the program reports it:
// "No such file or directory (os error 2)".
Error os_error(int code, ErrorKind kind = ErrorKind::Plain);

}  // namespace plyx
