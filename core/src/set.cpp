#include "set.hpp"

#include "json/json.hpp"
#include "path.hpp"
#include "plyx/env.hpp"
#include "plyx/format.hpp"
#include "tree.hpp"

namespace plyx {

Value json_or_string(std::string_view text, Arena& arena, Facts* facts) {
  Facts json_facts;
  auto parsed = json::read(text, arena, false, &json_facts);
  if (facts != nullptr) *facts = parsed ? json_facts : Facts::none();
  if (parsed) return std::move(*parsed);
  return arena.string(text);
}

Value json_or_string(std::string_view text) {
  Arena arena;
  const Value borrowed = json_or_string(text, arena);
  Value owned = borrowed;  // a copy owns what it holds and outlives the arena
  return owned;
}

namespace {

// A path of thousands of keys would flood the terminal; its start is enough
// to recognise it.
std::string abbreviated(std::string text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return text;
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  if (cut > 0 && text[cut - 1] == '.') --cut;
  text.resize(cut);
  return text + "...";
}

}  // namespace

std::expected<Value, PathError> set_layer(const RefPath& path, Value value, Arena& arena) {
  auto keys = RefPath(path).try_into_keys();
  if (!keys) return std::unexpected(std::move(keys.error()));
  // A layer as deep as the path is long would be as hard on every later stage
  // as a JSON file nested that deep, which the reader refuses. The value is
  // bounded on its own: it was read as a JSON layer, or is a string.
  if (keys->size() > kMaxLayerDepth) {
    std::string rendered;
    for (const std::string& key : *keys) {
      append_key(rendered, key);
      if (rendered.size() > 64) break;
    }
    return std::unexpected(PathError{PathError::Case::TooDeep, abbreviated(std::move(rendered))});
  }
  for (auto key = keys->rbegin(); key != keys->rend(); ++key) {
    Value wrapper = arena.object(1);
    TreeAccess::append_unique(wrapper.unchecked_object(), arena.key(*key), std::move(value));
    value = std::move(wrapper);
  }
  return value;
}

}  // namespace plyx
