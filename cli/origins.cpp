/*
 * Turns the recorded origins of a document's values into text for people. The explain function
 * makes two passes over the paths: the first only gathers lookup errors, the second formats each
 * answer into one buffer and sends it to the sink in pieces. Layers and places are named by
 * layer_label and place_label, which go by the document's layer list, so a place means something
 * only beside the list it indexes.
 */
#include "origins.hpp"

#include <cstddef>
#include <string_view>

namespace plyx::cli {

namespace {

// Wide enough for the longest label and two blanks, so the texts line up.
constexpr std::size_t kLabelWidth = 12;

void fact(std::string& out, std::string_view label, std::string_view text) {
  out += "  ";
  out += label;
  // The label must not exceed kLabelWidth, since the unsigned subtraction would wrap to a huge
  // count. "set in" has 6 characters and gets 6 blanks.
  out.append(kLabelWidth - label.size(), ' ');
  out += text;
  out += '\n';
}

std::string reference(std::string_view body) {
  std::string text = "${";
  text += body;
  text += '}';
  return text;
}

void explain_one(std::string& out, const Document& document, const std::string& path, const Value& value,
                 const Origin& origin) {
  const std::vector<LayerInfo>& layers = document.layers();
  auto place = [&](const Place& p) { return place_label(layers, p); };
  out += path;
  out += " = ";
  out += short_text(value);
  out += '\n';
  if (origin.via) {
    std::string text = reference(*origin.via);
    if (origin.via_place) text += " in " + place(*origin.via_place);
    fact(out, "copied by", text);
  }
  for (const Place& merged : origin.merged) fact(out, "merged in", place(merged));
  fact(out, value.is_object() ? "defined in" : "set in", place(origin.place));
  for (const Earlier& earlier : origin.overrode) fact(out, "overrode", earlier.text + " from " + place(earlier.place));
  for (const Reference& ref : origin.references) fact(out, "reference", reference(ref.body) + " from " + place(ref.target));
  if (!origin.contributors.empty()) {
    std::string names;
    for (std::size_t layer : origin.contributors) {
      if (!names.empty()) names += ", ";
      // The index is checked first, so a layer outside the list still yields a name.
      names += layer < layers.size() ? layer_label(layers[layer]) : std::string("(unknown)");
    }
    fact(out, "keys from", names);
  }
}

}  // namespace

std::string layer_label(const LayerInfo& layer) {
  switch (layer.kind) {
    case LayerInfo::Kind::Set: return "--set " + layer.name;
    case LayerInfo::Kind::Environment: return reference("env:" + layer.name);
    default: return layer.name;
  }
}

std::string place_label(const std::vector<LayerInfo>& layers, const Place& place) {
  if (place.layer >= layers.size()) return "(unknown)";
  const LayerInfo& layer = layers[place.layer];
  // Decided before the line test, so an override or variable keeps its label even when its line is
  // 0.
  if (layer.kind == LayerInfo::Kind::Set || layer.kind == LayerInfo::Kind::Environment) return layer_label(layer);
  // A place the document did not record comes back empty: line 0 of the first layer.
  if (place.line == 0) return "(unknown)";
  return layer_label(layer) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
}

std::expected<void, std::vector<Error>> explain(const Document& document, std::span<const std::string> paths,
                                                Sink& out) {
  // Only a path that names nothing fails, so finding each is the whole check.
  std::vector<Error> errors;
  for (const std::string& path : paths) {
    // The origin is asked for only when find returns null, and then for its error alone.
    if (document.find(path) != nullptr) continue;
    if (auto origin = document.origin(path); !origin) errors.push_back(std::move(origin.error()));
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  std::string text;
  // Lines and columns are counted in the sources' text: a mapped file that
  // changed under it stops the writing, as it stops writing the document.
  auto flush = [&]() -> std::expected<void, std::vector<Error>> {
    // Checked before the put, so a piece built from a source already seen to have changed is not
    // written.
    if (auto changed = document.sources_changed()) return std::unexpected(std::vector<Error>{std::move(*changed)});
    if (auto done = out.put(text); !done) return std::unexpected(std::vector<Error>{std::move(done.error())});
    text.clear();
    return {};
  };
  for (std::size_t i = 0; i < paths.size() && out.wants_more(); ++i) {
    if (i > 0) text += '\n';
    auto origin = document.origin(paths[i]);
    if (!origin) return std::unexpected(std::vector<Error>{std::move(origin.error())});
    // Dereferencing find relies on the first pass having found every path.
    explain_one(text, document, paths[i], *document.find(paths[i]), *origin);
    // Tested after a whole answer, so a piece may pass 65536 bytes: 65000 held plus an answer of
    // 2000 goes out as 67000.
    if (text.size() >= kPiece) {
      if (auto done = flush(); !done) return done;
    }
  }
  // Sends what is left below the threshold, and checks the sources one last time.
  return flush();
}

}  // namespace plyx::cli
