#include "plyx/set.hpp"

#include "json/json.hpp"

namespace plyx {

Value json_or_string(std::string text) {
  auto parsed = json::read(text);
  if (parsed) return std::move(*parsed);
  return Value::string(text);
}

std::expected<Value, PathError> set_layer(RefPath path, Value value) {
  auto keys = std::move(path).try_into_keys();
  if (!keys) return std::unexpected(std::move(keys.error()));
  for (auto key = keys->rbegin(); key != keys->rend(); ++key) {
    Map wrapper;
    wrapper.append_unique(Key(*key), std::move(value));
    value = Value::object(std::move(wrapper));
  }
  return value;
}

}  // namespace plyx
