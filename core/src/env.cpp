/*
 * Looks variables up by name in the process environment or in an in-memory map. Both sources
 * return the raw text together with the value that json_or_string makes of it, so callers can
 * treat them alike.
 */
#include "plyx/env.hpp"

#include <cstdlib>
#include <unistd.h>

#include "plyx/text.hpp"

namespace plyx {

std::optional<EnvValue> ProcessEnv::lookup(std::string_view name) const {
  // getenv matches up to the first `=` and stops at a NUL, so such a name
  // would find some other variable's tail instead of nothing.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // The view need not end in a NUL, which getenv requires, hence the copy.
  const char* text = std::getenv(std::string(name).c_str());
  if (text == nullptr) return std::nullopt;
  std::string raw(text);
  // A value that is not UTF-8 counts as unset, though names() still lists its name.
  if (!utf8::valid(raw)) return std::nullopt;
  Value typed = json_or_string(raw);
  return EnvValue{std::move(raw), std::move(typed)};
}

std::vector<std::string> ProcessEnv::names() const {
  std::vector<std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // An entry without `=` gives npos, so the whole entry becomes the name.
    all.emplace_back(text.substr(0, text.find('=')));
  }
  return all;
}

void MapEnv::set(std::string name, std::string text) { vars_.insert_or_assign(std::move(name), std::move(text)); }

std::optional<EnvValue> MapEnv::lookup(std::string_view name) const {
  auto found = vars_.find(name);
  if (found == vars_.end()) return std::nullopt;
  return EnvValue{found->second, json_or_string(found->second)};
}

std::vector<std::string> MapEnv::names() const {
  std::vector<std::string> all;
  all.reserve(vars_.size());
  for (const auto& [name, text] : vars_) all.push_back(name);
  return all;
}

}  // namespace plyx
