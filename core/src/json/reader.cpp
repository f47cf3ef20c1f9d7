#include "json/json.hpp"

namespace plyx::json {

std::string ReadError::message() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<Value, ReadError> read(std::string_view) {
  return std::unexpected(ReadError{"the JSON reader is not built yet", 1, 1});
}

}  // namespace plyx::json
