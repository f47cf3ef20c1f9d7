// The environment, as interpolation sees it. Nothing in the library reads
// the process environment but ProcessEnv.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/ir.hpp"

namespace plyx {

struct EnvValue {
  std::string raw;  // the variable's text, exactly
  Value typed;      // what a whole-string reference gives: json_or_string(raw)
};

// Called on the thread that builds a document, while it builds it. What it
// returns is copied into the document, so it may hand out values it keeps
// (a cache in front of a slow store, say).
class Env {
 public:
  virtual ~Env() = default;
  // Absent when the variable is unset or is not valid UTF-8.
  virtual std::optional<EnvValue> lookup(std::string_view name) const = 0;
  // The names of all the variables, in any order, for a request that takes
  // a layer from the environment (Request::env_prefix). By default none: an
  // Env that cannot list its variables gives an empty layer.
  virtual std::vector<std::string> names() const { return {}; }
};

// The process's own environment.
class ProcessEnv final : public Env {
 public:
  std::optional<EnvValue> lookup(std::string_view name) const override;
  std::vector<std::string> names() const override;
};

// Variables held in memory: a caller's own set (a snapshot of the process's
// for another thread, a test's, a secret store's answers). A value is typed
// as a variable of the process is; names() lists them in byte order.
class MapEnv final : public Env {
 public:
  // Adds a variable, or replaces the text of one already there.
  void set(std::string name, std::string text);
  std::optional<EnvValue> lookup(std::string_view name) const override;
  std::vector<std::string> names() const override;

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// One JSON value if the whole text is one (surrounding JSON whitespace
// allowed), otherwise the text itself as a string. Never fails.
Value json_or_string(std::string_view text);

}  // namespace plyx
