// The error value every stage returns.
//
// A message (possibly several lines), an optional cause (itself an Error),
// and the kind it was made from so that the program can attach hints by kind
// without knowing every module's error types.
#pragma once

#include <memory>
#include <string>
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

  const std::string& message() const noexcept { return message_; }
  const Error* cause() const noexcept { return cause_.get(); }
  ErrorKind kind() const noexcept { return kind_; }
  const std::string& subject() const noexcept { return subject_; }
  unsigned flags() const noexcept { return flags_; }

 private:
  std::string message_;
  std::string subject_;
  std::shared_ptr<const Error> cause_;
  ErrorKind kind_ = ErrorKind::Plain;
  unsigned flags_ = 0;
};

}  // namespace plyx
