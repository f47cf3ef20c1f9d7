// Resolving ${key.path} and ${env:NAME} references across a merged document.
#pragma once

#include <expected>

#include "plyx/env.hpp"
#include "plyx/interp/error.hpp"
#include "plyx/ir.hpp"

namespace plyx::interp {

// A new document with every string value resolved, or every problem found.
std::expected<Value, InterpError> interpolate(Value document, const Env& env);

}  // namespace plyx::interp
