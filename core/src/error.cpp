/*
 * Turns an errno code into an Error whose message keeps the number.
 */
#include "plyx/error.hpp"

#include <cstring>

namespace plyx {

Error os_error(int code, ErrorKind kind) {
  return Error(kind, std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

}  // namespace plyx
