#include "plyx/set.hpp"

#include "json/json.hpp"
#include "plyx/format.hpp"

namespace plyx {

Value json_or_string(std::string text) {
  auto parsed = json::read(text);
  if (parsed) return std::move(*parsed);
  return Value::string(text);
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

std::expected<Value, PathError> set_layer(RefPath path, Value value) {
  auto keys = std::move(path).try_into_keys();
  if (!keys) return std::unexpected(std::move(keys.error()));
  // A layer as deep as the path is long would be as hard on every later stage
  // as a JSON file nested that deep, which the reader refuses. The value is
  // bounded on its own: it was read as a JSON layer, or is a string.
  if (keys->size() > kMaxLayerDepth) {
    std::string rendered;
    for (const std::string& key : *keys) {
      if (!rendered.empty()) rendered += '.';
      rendered += key;
      if (rendered.size() > 64) break;
    }
    return std::unexpected(PathError{PathError::Case::TooDeep, abbreviated(std::move(rendered))});
  }
  for (auto key = keys->rbegin(); key != keys->rend(); ++key) {
    Map wrapper;
    wrapper.append_unique(Key(*key), std::move(value));
    value = Value::object(std::move(wrapper));
  }
  return value;
}

}  // namespace plyx
