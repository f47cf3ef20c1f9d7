// Why interpolation failed: every problem of the document, or the first cycle.
#pragma once

#include <string>

#include "plyx/error.hpp"

namespace plyx::interp {

struct InterpError {
  std::string text;  // placeholder until the resolver lands
  std::string message() const { return text; }
  Error to_error() const { return Error(message()); }
};

}  // namespace plyx::interp
