/*
 * Takes a value to write and leaves the output string untouched.
 */
#include "toml/toml.hpp"

namespace plyx::toml {

void write(const Value&, bool, std::string&) {}

}  // namespace plyx::toml
