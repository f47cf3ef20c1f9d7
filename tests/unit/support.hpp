// Builders the unit tests write documents with, and an environment they
// control.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tree/builder.hpp"
#include "plyx/env.hpp"
#include "plyx/value.hpp"

namespace plyx::test {

inline Value s(std::string_view text) { return Value::string(text); }
inline Value i(std::int64_t n) { return Value::integer(n); }
inline Value f(double d) { return Value::floating(d); }
inline Value arr(std::vector<Value> elements) { return Value::array(std::move(elements)); }
// Members in the order given; a repeated key keeps its first place and takes
// its last value, as in a JSON object.
inline Value obj(std::vector<std::pair<std::string, Value>> members) {
  Map map;
  for (auto& [key, value] : members) map.insert(key, std::move(value));
  return Value::object(std::move(map));
}

// The arena of everything the tests build through the library's internals:
// it lasts as long as the test program, so what is built in it may be kept
// anywhere.
inline Arena& arena() {
  static Arena shared;
  return shared;
}
// What writes into it, keeping no origins.
inline Builder& builder() {
  static Builder shared(arena());
  return shared;
}

// Variables with the texts and typed values given, and a count of lookups.
class FakeEnv final : public Env {
 public:
  FakeEnv() = default;
  FakeEnv(std::initializer_list<std::pair<std::string, EnvValue>> vars) {
    for (const auto& [name, value] : vars) vars_.emplace(name, value);
  }
  std::optional<EnvValue> lookup(std::string_view name) const override {
    ++lookups;
    auto it = vars_.find(std::string(name));
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> names() const override {
    std::vector<std::string> all;
    for (const auto& [name, value] : vars_) all.push_back(name);
    return all;
  }
  mutable int lookups = 0;

 private:
  std::map<std::string, EnvValue> vars_;
};

}  // namespace plyx::test
