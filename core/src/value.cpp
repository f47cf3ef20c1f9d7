#include "plyx/value.hpp"

namespace plyx {

std::string NonFiniteFloat::message() const { return "cannot serialize non-finite number to JSON"; }
Error NonFiniteFloat::to_error() const { return Error(ErrorKind::NonFiniteFloat, message()); }
std::string NullInToml::message() const { return "cannot serialize null to TOML"; }
std::string IntegerOutOfRange::message() const { return "cannot serialize integer to TOML"; }
std::string BadDatetime::message() const { return "cannot serialize datetime to TOML"; }
std::string TomlError::message() const {
  return std::visit([](const auto& e) { return e.message(); }, error);
}
Error TomlError::to_error() const { return Error(ErrorKind::NullInToml, message()); }

std::expected<Value, NonFiniteFloat> to_json(Value value) { return value; }
std::expected<Value, TomlError> to_toml(Value value) { return value; }
void replace_nulls(Value&, std::string_view) {}

}  // namespace plyx
