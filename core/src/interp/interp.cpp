#include "plyx/interp/interp.hpp"

namespace plyx::interp {

std::expected<Value, InterpError> interpolate(Value document, const Env&) { return document; }

}  // namespace plyx::interp
