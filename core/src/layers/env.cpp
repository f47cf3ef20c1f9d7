/*
 * Supplies environment variables from the process's own `environ` or from an in-memory map, and
 * puts a table over either that answers by exact name or by prefix. The table first asks its
 * source for a complete list; given one, it sorts it once and answers by binary search. Otherwise
 * it looks names up singly and remembers each answer, found or not. The pointers and views it
 * hands out refer to its own storage, which is why neither store is changed once filled, except by
 * adding answers.
 */
#include "plyx/env.hpp"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "layers/env.hpp"
#include "read/text.hpp"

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
  if (!utf8::valid(raw)) return std::nullopt;
  Value typed = json_or_string(raw);
  return EnvValue{std::move(raw), std::move(typed)};
}

std::vector<std::string> ProcessEnv::names() const {
  std::vector<std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t eq = text.find('=');
    if (eq != std::string_view::npos) all.emplace_back(text.substr(0, eq));
  }
  return all;
}

std::optional<std::vector<EnvVariable>> ProcessEnv::variables() const {
  std::vector<EnvVariable> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t eq = text.find('=');
    // Only the first `=` splits an entry: `A=b=c` is A with the text `b=c`.
    if (eq == std::string_view::npos) continue;
    EnvVariable variable{std::string(text.substr(0, eq)), std::nullopt};
    std::string_view raw = text.substr(eq + 1);
    // Text that is not UTF-8 still lists its name, with no value, whereas lookup() answers as if
    // it were unset.
    if (utf8::valid(raw)) variable.value = EnvValue{std::string(raw), json_or_string(raw)};
    all.push_back(std::move(variable));
  }
  return all;
}

void MapEnv::set(std::string name, std::string text) { vars_.insert_or_assign(std::move(name), std::move(text)); }

std::optional<EnvValue> MapEnv::lookup(std::string_view name) const {
  auto found = vars_.find(name);
  if (found == vars_.end() || !utf8::valid(found->second)) return std::nullopt;
  return EnvValue{found->second, json_or_string(found->second)};
}

std::vector<std::string> MapEnv::names() const {
  std::vector<std::string> all;
  all.reserve(vars_.size());
  for (const auto& [name, text] : vars_) all.push_back(name);
  return all;
}

std::optional<std::vector<EnvVariable>> MapEnv::variables() const {
  std::vector<EnvVariable> all;
  all.reserve(vars_.size());
  for (const auto& [name, text] : vars_) {
    EnvVariable variable{name, std::nullopt};
    if (utf8::valid(text)) variable.value = EnvValue{text, json_or_string(text)};
    all.push_back(std::move(variable));
  }
  return all;
}

bool EnvTable::listed() {
  // A separate flag, since an empty all_ also means the Env gave no list, and it must not be asked
  // again.
  if (!tried_listing_) {
    tried_listing_ = true;
    all_ = env_.variables();
    if (all_) {
      // Sorted once, the first of each name kept: a lookup is then a search
      // and a prefix one run, whatever the names are.
      std::ranges::stable_sort(*all_, std::less<>{}, &EnvVariable::name);
      // unique drops only adjacent repeats, so it relies on the sort: A=1, B=2, A=3 becomes A=1,
      // B=2.
      auto repeats = std::ranges::unique(*all_, std::equal_to<>{}, &EnvVariable::name);
      all_->erase(repeats.begin(), repeats.end());
    }
  }
  return all_.has_value();
}

// Call only after listed() has returned true, as all_ is dereferenced unchecked.
std::vector<EnvVariable>::const_iterator EnvTable::first_from(std::string_view name) const {
  return std::ranges::lower_bound(*all_, name, std::less<>{}, [](const EnvVariable& v) -> std::string_view {
    return v.name;
  });
}

const EnvTable::Answer& EnvTable::asked(std::string_view name) {
  auto found = answers_.find(name);
  // Misses are stored too. Map nodes stay put on insertion, so references returned earlier remain
  // valid.
  if (found == answers_.end()) found = answers_.emplace(std::string(name), env_.lookup(name)).first;
  return *found;
}

std::vector<EnvTable::Variable> EnvTable::with_prefix(std::string_view prefix) {
  std::vector<Variable> found;
  if (listed()) {
    // Sorted names sharing a prefix are adjacent: among A, AB, ABC, B, the prefix AB starts at AB
    // and stops at B.
    for (auto at = first_from(prefix); at != all_->end() && at->name.starts_with(prefix); ++at) {
      found.push_back(Variable{at->name, at->value ? &*at->value : nullptr});
    }
    return found;
  }
  std::vector<std::string> names = env_.names();
  std::erase_if(names, [&](const std::string& name) { return !name.starts_with(prefix); });
  std::ranges::sort(names);
  names.erase(std::ranges::unique(names).begin(), names.end());
  for (const std::string& name : names) {
    // The view must come from the table's key, because the local names are gone on return.
    const auto& [kept, answer] = asked(name);
    if (answer) found.push_back(Variable{kept, &*answer});
  }
  return found;
}

const EnvValue* EnvTable::find(std::string_view name) {
  if (!listed()) {
    const std::optional<EnvValue>& answer = asked(name).second;
    return answer ? &*answer : nullptr;
  }
  auto at = first_from(name);
  // The search lands on the next greater name when this one is missing, so equality is checked.
  if (at == all_->end() || at->name != name || !at->value) return nullptr;
  return &*at->value;
}

}  // namespace plyx
