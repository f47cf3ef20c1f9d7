#include "toml/toml.hpp"

namespace plyx::toml {

std::string ReadError::message() const {
  return "TOML parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         "\n" + description;
}

std::expected<Value, ReadError> read(std::string_view) {
  return std::unexpected(ReadError{1, 1, "", "TOML input is not supported yet"});
}

}  // namespace plyx::toml
