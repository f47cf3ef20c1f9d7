/*
 * Gives error kinds their names as text and builds errors from operating system error codes. Both
 * functions depend on nothing but their arguments.
 */
#include "plyx/error.hpp"

#include <cstring>

namespace plyx {

// The switch has no default, which lets a compiler warn when a new kind is left out here. The
// return after it serves a value that matches no case, so the result is never null; it points to a
// string literal and need not be freed.
const char* error_kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::Plain: return "Plain";
    case ErrorKind::FileNotFound: return "FileNotFound";
    case ErrorKind::Unreadable: return "Unreadable";
    case ErrorKind::NotUtf8: return "NotUtf8";
    case ErrorKind::FileChanged: return "FileChanged";
    case ErrorKind::Directory: return "Directory";
    case ErrorKind::UnknownExtension: return "UnknownExtension";
    case ErrorKind::StdinNeedsFormat: return "StdinNeedsFormat";
    case ErrorKind::Syntax: return "Syntax";
    case ErrorKind::NotAnObject: return "NotAnObject";
    case ErrorKind::PathSyntax: return "PathSyntax";
    case ErrorKind::IndexInKeyPath: return "IndexInKeyPath";
    case ErrorKind::TypeConflict: return "TypeConflict";
    case ErrorKind::MergeByField: return "MergeByField";
    case ErrorKind::InterpCycle: return "InterpCycle";
    case ErrorKind::InterpProblems: return "InterpProblems";
    case ErrorKind::InterpTooDeep: return "InterpTooDeep";
    case ErrorKind::InterpTooLarge: return "InterpTooLarge";
    case ErrorKind::MixedFormats: return "MixedFormats";
    case ErrorKind::NonFiniteFloat: return "NonFiniteFloat";
    case ErrorKind::NullInToml: return "NullInToml";
    case ErrorKind::IntegerOutOfRange: return "IntegerOutOfRange";
    case ErrorKind::BadDatetime: return "BadDatetime";
    case ErrorKind::Output: return "Output";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::WrongKind: return "WrongKind";
    case ErrorKind::OutOfRange: return "OutOfRange";
    case ErrorKind::BadDuration: return "BadDuration";
    case ErrorKind::UnknownKey: return "UnknownKey";
  }
  return "Plain";
}

// The code is an argument and errno is not read here, so a caller can save errno before other
// calls change it. On Linux, code 2 gives "No such file or directory (os error 2)".
Error os_error(int code, ErrorKind kind) {
  return Error(kind, std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

}  // namespace plyx
