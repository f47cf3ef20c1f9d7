// The environment, as interpolation sees it. Nothing in the library reads
// the process environment but ProcessEnv.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/value.hpp"

namespace plyx {

struct EnvValue {
  std::string raw;  // the variable's text, exactly
  Value typed;      // what a whole-string reference gives: json_or_string(raw)
};

// One variable as an Env lists it.
struct EnvVariable {
  std::string name;
  std::optional<EnvValue> value;  // absent when its text is not valid UTF-8
};

// Called on the thread that builds a document, while it builds it. What it
// returns is copied into the document, so it may hand out values it keeps
// (a cache in front of a slow store, say). A build asks an Env about each
// variable at most once, however often the document reads it: the
// environment layer (Request::env_prefix) and `${env:NAME}` references read
// the same answers, and an environment layer takes each value's `typed`.
class Env {
 public:
  virtual ~Env() = default;
  // Absent when the variable is unset or is not valid UTF-8.
  virtual std::optional<EnvValue> lookup(std::string_view name) const = 0;
  // The names of all the variables, in any order, for a request that takes
  // a layer from the environment (Request::env_prefix). By default none: an
  // Env that cannot list its variables gives an empty layer. A listed name
  // that lookup() does not find is left out of the layer, as an unset
  // variable is (so is one whose text lookup() refuses as not UTF-8: only
  // variables() can tell that apart).
  virtual std::vector<std::string> names() const { return {}; }
  // Every variable with its value, in any order, in one pass: an Env that
  // can list its variables cheaply gives them here, and a build that reads
  // the environment then asks this once and nothing else. The list is the
  // whole environment: a name not in it is unset; of a name listed twice,
  // the first counts. Absent by default: the build then uses names() and
  // lookup(), as above. A variable whose value is absent here is not UTF-8
  // text, which fails an environment layer that would take it.
  virtual std::optional<std::vector<EnvVariable>> variables() const { return std::nullopt; }
};

// The process's own environment. variables() walks it once; an entry with
// no `=` (which a C library lookup never finds) is not listed, and of two
// entries with one name the first counts, as for a lookup.
class ProcessEnv final : public Env {
 public:
  std::optional<EnvValue> lookup(std::string_view name) const override;
  std::vector<std::string> names() const override;
  std::optional<std::vector<EnvVariable>> variables() const override;
};

// Variables held in memory: a caller's own set (a snapshot of the process's
// for another thread, a test's, a secret store's answers). A value is typed
// as a variable of the process is, and a text that is not UTF-8 is refused
// as the process's is (absent for lookup(), listed without a value);
// names() and variables() list them in byte order.
class MapEnv final : public Env {
 public:
  // Adds a variable, or replaces the text of one already there.
  void set(std::string name, std::string text);
  std::optional<EnvValue> lookup(std::string_view name) const override;
  std::vector<std::string> names() const override;
  std::optional<std::vector<EnvVariable>> variables() const override;

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// One JSON value if the whole text is one (surrounding JSON whitespace
// allowed), otherwise the text itself as a string. Never fails.
Value json_or_string(std::string_view text);

}  // namespace plyx
