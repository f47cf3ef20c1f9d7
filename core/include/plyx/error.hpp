// The error value every stage returns.
//
// A message (possibly several lines), an optional cause (itself an Error),
// the kind it was made from, and the help that the pipeline attaches by kind
// (see report.hpp), kept apart from the message so that a caller may show
// either.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace plyx {

enum class ErrorKind {
  Plain,
  // Loading.
  StdinNeedsFormat,
  Directory,  // subject: the argument as given
  UnknownExtension,
  // Paths.
  IndexInKeyPath,
  // Merging.
  TypeConflict,
  // Interpolation.
  InterpCycle,
  InterpProblems,  // flags: the ProblemFlags present in the list
  // Output conversions.
  NonFiniteFloat,
  NullInToml,
  IntegerOutOfRange,
  BadDatetime,
  // Choosing the output format.
  MixedFormats,
  // Typed reads.
  NotFound,
  WrongKind,
  OutOfRange,
};

// Which kinds of interpolation problem a report holds.
enum ProblemFlags : unsigned {
  kProblemSyntax = 1u << 0,
  kProblemUnresolved = 1u << 1,
  kProblemNotStringifiable = 1u << 2,
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(ErrorKind kind, std::string message, std::string subject = {}, unsigned flags = 0)
      : message_(std::move(message)), subject_(std::move(subject)), kind_(kind), flags_(flags) {}

  // A new error whose message is the context and whose cause is `cause`.
  static Error context(std::string message, Error cause) {
    Error e(std::move(message));
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // The kind's own display text, without help.
  const std::string& message() const noexcept { return message_; }
  const Error* cause() const noexcept { return cause_.get(); }
  ErrorKind kind() const noexcept { return kind_; }
  const std::string& subject() const noexcept { return subject_; }
  unsigned flags() const noexcept { return flags_; }
  // Text shown right after the message: "\nhelp: ..." lines, or words that
  // continue the message's last line. Empty when there is none.
  const std::string& hint() const noexcept { return hint_; }
  // The message followed by the hint: what a report shows for this error.
  std::string text() const { return message_ + hint_; }

  // The same error, cause and kind included, with `hint` appended to its hint.
  Error with_hint(std::string_view hint) && {
    hint_ += hint;
    return std::move(*this);
  }

 private:
  std::string message_;
  std::string subject_;
  std::string hint_;
  std::shared_ptr<const Error> cause_;
  ErrorKind kind_ = ErrorKind::Plain;
  unsigned flags_ = 0;
};

// An error from the operating system, in the form the program reports it:
// "No such file or directory (os error 2)".
Error os_error(int code);

}  // namespace plyx
