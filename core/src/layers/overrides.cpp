#include "layers/overrides.hpp"

#include "read/json.hpp"
#include "layers/path.hpp"
#include "plyx/env.hpp"
#include "plyx/format.hpp"
#include "tree/builder.hpp"

namespace plyx {

Value json_or_string(std::string_view text, Builder& builder) {
  auto parsed = json::read(text, builder);
  if (parsed) return std::move(*parsed);
  return builder.string(text);
}

Value json_or_string(std::string_view text) {
  Arena arena;
  Builder builder(arena);
  const Value borrowed = json_or_string(text, builder);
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

std::string override_text(const PathLeaf& leaf) { return render_path(leaf.path.segs) + "=" + leaf.value; }

std::expected<std::vector<std::string>, PathError> override_keys(const RefPath& path) {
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
  return keys;
}

Value set_layer(const std::vector<std::string>& keys, Value value, Builder& builder,
                std::optional<std::uint32_t> fixed) {
  // Where each key starts in `KEY.PATH=VALUE`, and the value after them.
  std::vector<std::uint32_t> starts;
  std::uint32_t at = 0;
  for (const std::string& key : keys) {
    starts.push_back(at);
    at += static_cast<std::uint32_t>(key.size() + 1);
  }
  for (std::size_t k = keys.size(); k-- > 0;) {
    Value wrapper = builder.object(1);
    Mark mark = builder.mark(fixed ? *fixed : k + 1 == keys.size() ? at : starts[k]);
    builder.append(TreeAccess::object(wrapper), builder.key(keys[k]), std::move(value), mark);
    value = std::move(wrapper);
  }
  return value;
}

std::expected<Value, PathError> set_layer(const RefPath& path, Value value, Builder& builder) {
  auto keys = override_keys(path);
  if (!keys) return std::unexpected(std::move(keys.error()));
  return set_layer(*keys, std::move(value), builder);
}

}  // namespace plyx
