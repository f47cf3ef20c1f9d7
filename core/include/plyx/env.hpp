// The environment, as interpolation sees it. Nothing else in the library
// reads the process environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plyx/ir.hpp"

namespace plyx {

struct EnvValue {
  std::string raw;  // the variable's text, exactly
  Value typed;      // json_or_string(raw)
};

class Env {
 public:
  virtual ~Env() = default;
  // Absent when the variable is unset or is not valid UTF-8.
  virtual std::optional<EnvValue> lookup(std::string_view name) const = 0;
};

class ProcessEnv final : public Env {
 public:
  std::optional<EnvValue> lookup(std::string_view name) const override;
};

}  // namespace plyx
