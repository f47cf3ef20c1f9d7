#include "plyx/env.hpp"

namespace plyx {

std::optional<EnvValue> ProcessEnv::lookup(std::string_view) const { return std::nullopt; }

}  // namespace plyx
