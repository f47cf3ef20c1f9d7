/*
 * Turns a list of violations into one Error: a heading with the schema's name and the full count,
 * then an entry per violation with its path, value, origin, message and schema location. Places
 * are worded by the caller's `place` function when there is one, else by default_place.
 */
#include "report/place_list.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/schema.hpp"

namespace plyx {

namespace {

std::string default_place(const std::vector<LayerInfo>& layers, const Place& place) {
  if (place.layer >= layers.size()) return "(unknown)";
  const LayerInfo& layer = layers[place.layer];
  switch (layer.kind) {
    case LayerInfo::Kind::Set: return "set " + layer.name;
    case LayerInfo::Kind::Environment: return "env:" + layer.name;
    default: return layer.name + ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
  }
}

std::string location_text(const Location& at) {
  if (at.line == 0) return at.source;
  return at.source + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

}  // namespace

Error violations_error(const std::vector<Violation>& violations, std::string_view schema_name,
                       const Document& document,
                       const std::function<std::string(const std::vector<LayerInfo>&, const Place&)>& place) {
  const std::vector<LayerInfo>& layers = document.layers();
  auto name = [&](const Place& p) { return place ? place(layers, p) : default_place(layers, p); };
  std::size_t n = violations.size();
  PlaceList list("the document does not match the schema " + std::string(schema_name) + " (" + std::to_string(n) +
                 (n == 1 ? " violation)" : " violations)"));
  for (const Violation& v : violations) {
    // Once the list takes no more entries, the rest only go to skip() and no text is built for
    // them; the heading has already counted them.
    if (!list.listing()) {
      list.skip();
      continue;
    }
    std::string from;
    if (v.origin) {
      from = " from " + name(v.origin->place);
      if (!v.origin->overrode.empty()) {
        // Only the first entry of `overrode` is named, however many there are.
        const Earlier& before = v.origin->overrode.front();
        from += ", overriding " + before.text + " from " + name(before.place);
      }
    }
    list.add({"\n  --> ", v.path.empty() ? std::string_view("the document") : std::string_view(v.path), " = ", v.value, from,
              "\n      ", v.message, " (", v.keyword, " at ", location_text(v.schema_place), ")"});
  }
  return Error(list.text());
}

}  // namespace plyx
