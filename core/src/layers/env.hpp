// The environment as one build reads it: each variable asked of the Env at
// most once, whether the environment layer or a reference reads it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plyx/env.hpp"

namespace plyx {

class EnvTable {
 public:
  explicit EnvTable(const Env& env) : env_(env) {}
  EnvTable(const EnvTable&) = delete;
  EnvTable& operator=(const EnvTable&) = delete;

  struct Variable {
    std::string_view name;
    const EnvValue* value;  // null: the text is not UTF-8
  };
  // The variables whose names begin with `prefix`, each once, in the byte
  // order of their names. With an Env that does not list its variables,
  // those of its names() that lookup() finds.
  std::vector<Variable> with_prefix(std::string_view prefix);
  // The value of `name`; null when it is unset or not UTF-8 text. What it
  // points at lives as long as the table.
  const EnvValue* find(std::string_view name);

 private:
  // Asks the Env for its whole list, the first time.
  bool listed();
  // In the Env's list, the first variable whose name is not below `name`.
  std::vector<EnvVariable>::const_iterator first_from(std::string_view name) const;
  using Answer = std::pair<const std::string, std::optional<EnvValue>>;
  // What lookup() answered for `name`, asked the first time.
  const Answer& asked(std::string_view name);

  const Env& env_;
  bool tried_listing_ = false;
  // The Env's list, by name, one entry a name; absent when it gives none.
  std::optional<std::vector<EnvVariable>> all_;
  // Otherwise what lookup() answered, by name.
  std::map<std::string, std::optional<EnvValue>, std::less<>> answers_;
};

}  // namespace plyx
