// Documents built with origins, kept in C++ for index.js's Traced: the
// handle that owns one, and the two questions Traced asks it.
#include <charconv>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module.hpp"

namespace plyx::node {

namespace {

// Marks the handles made here, so that nothing else is taken for one.
constexpr napi_type_tag kDocumentTag = {0x706c79785f646f63ull, 0x6f726967696e7331ull};

// The tag is checked before Data() is called, because an External made by other code would hold a
// pointer to something that is not a Document. The reference returned points into the handle's own
// document, so it holds only while JavaScript keeps the handle; the call's arguments do that until
// the callback returns.
const Document& document_of(const Napi::CallbackInfo& info) {
  Napi::Value handle = info[0];
  if (!handle.IsExternal() || !handle.As<Napi::External<Document>>().CheckTypeTag(&kDocumentTag)) {
    throw Napi::TypeError::New(info.Env(), "not a document handle");
  }
  return *handle.As<Napi::External<Document>>().Data();
}

// to_chars writes no closing zero, so the end it returns bounds the append. A 64-bit number has at
// most 20 digits, which 24 bytes hold.
void number(std::string& out, std::size_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// `"layer":L,"line":N,"column":C` as write_origins writes a place: null for
// what is unknown, and for the line and column of an environment variable's
// value, which has none.
void place(std::string& out, const Place& p, std::size_t layers) {
  out += "\"layer\":";
  // `layers` is a count, so with three layers an index of 2 is written and an index of 3 or more
  // becomes null.
  if (p.layer < layers) {
    number(out, p.layer);
  } else {
    out += "null";
  }
  if (p.line == 0) {
    out += ",\"line\":null,\"column\":null";
    return;
  }
  out += ",\"line\":";
  number(out, p.line);
  out += ",\"column\":";
  number(out, p.column);
}

// Each list is written even when empty, as [], so a reader can walk it without a test.
std::string origin_json(const Origin& o, std::size_t layers) {
  std::string out = "{";
  place(out, o.place, layers);
  out += ",\"overrode\":[";
  for (std::size_t i = 0; i < o.overrode.size(); ++i) {
    out += i == 0 ? "{" : ",{";
    place(out, o.overrode[i].place, layers);
    out += ",\"kind\":\"";
    // The kind's name goes between the quotes unescaped, so it must hold nothing that JSON
    // escapes. The overridden value's text can hold anything and goes through append_json_string.
    out += kind_name(o.overrode[i].kind);
    out += "\",\"value\":";
    append_json_string(out, o.overrode[i].text);
    out += '}';
  }
  out += "],\"merged\":[";
  for (std::size_t i = 0; i < o.merged.size(); ++i) {
    out += i == 0 ? "{" : ",{";
    place(out, o.merged[i], layers);
    out += '}';
  }
  out += ']';
  // Unlike the lists, the "via" key is left out altogether unless both the reference and its place
  // are known.
  if (o.via && o.via_place) {
    out += ",\"via\":{\"reference\":";
    append_json_string(out, *o.via);
    out += ',';
    place(out, *o.via_place, layers);
    out += '}';
  }
  out += ",\"references\":[";
  for (std::size_t i = 0; i < o.references.size(); ++i) {
    out += i == 0 ? "{\"reference\":" : ",{\"reference\":";
    append_json_string(out, o.references[i].body);
    out += ',';
    place(out, o.references[i].target, layers);
    out += '}';
  }
  out += "],\"contributors\":[";
  for (std::size_t i = 0; i < o.contributors.size(); ++i) {
    if (i > 0) out += ',';
    number(out, o.contributors[i]);
  }
  out += "]}";
  return out;
}

// A layer's index is its position in the vector, the same number that place() writes as "layer",
// so one can be looked up by the other.
void layers_json(std::string& out, const std::vector<LayerInfo>& layers) {
  out += '[';
  for (std::size_t i = 0; i < layers.size(); ++i) {
    out += i == 0 ? "{\"kind\":" : ",{\"kind\":";
    append_json_string(out, layers[i].kind_name());
    out += ",\"name\":";
    append_json_string(out, layers[i].name);
    out += ",\"index\":";
    number(out, i);
    out += '}';
  }
  out += ']';
}

}  // namespace

Napi::Value traced_to_js(Napi::Env env, Document document) {
  // This refers to the vector inside `document`, so the loop over it must end before the document
  // is moved into `kept`.
  const std::vector<LayerInfo>& infos = document.layers();
  Napi::Array layers = Napi::Array::New(env, infos.size());
  for (std::size_t i = 0; i < infos.size(); ++i) {
    Napi::Object layer = Napi::Object::New(env);
    layer.Set("kind", infos[i].kind_name());
    layer.Set("name", infos[i].name);
    layer.Set("index", static_cast<double>(i));
    layers.Set(static_cast<std::uint32_t>(i), layer);
  }
  // Until the External exists, the unique_ptr owns the document and frees it if New throws. From
  // then on the finalizer deletes it, so release() must follow at once or it would be freed twice.
  auto kept = std::make_unique<Document>(std::move(document));
  auto handle = Napi::External<Document>::New(env, kept.get(), [](Napi::Env, Document* gone) { delete gone; });
  kept.release();
  // Without the tag, document_of would refuse this handle when JavaScript hands it back.
  handle.TypeTag(&kDocumentTag);
  Napi::Array out = Napi::Array::New(env, 2);
  out.Set(0u, handle);
  out.Set(1u, layers);
  return out;
}

Napi::Value TracedOrigin(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const Document& document = document_of(info);
  auto found = document.origin(info[1].As<Napi::String>().Utf8Value());
  // for_js words the help before to_js_error builds the exception, since to_js_error expects an
  // error already worded.
  if (!found) throw Napi::Error(env, to_js_error(env, for_js(std::move(found.error()))));
  return json_to_js(env, origin_json(*found, document.layers().size()), "the origin");
}

Napi::Value TracedOrigins(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const Document& document = document_of(info);
  std::size_t layers = document.layers().size();
  std::string out = "[";
  auto walked = each_origin(document, [&](std::string_view path, const Origin& origin) {
    // The text is just "[" until the first entry is added, so a size of 1 means no comma is due:
    // [["a",{...}],["b",{...}]].
    out += out.size() == 1 ? "[" : ",[";
    append_json_string(out, path);
    out += ',';
    out += origin_json(origin, layers);
    out += ']';
    return true;
  });
  // When the walk fails, the text gathered so far is dropped and only the error reaches
  // JavaScript.
  if (!walked) throw Napi::Error(env, to_js_error(env, for_js(std::move(walked.error()))));
  out += ']';
  return json_to_js(env, out, "the origins of the document");
}

// `layers` must be the list the violations' origins count from: its size decides which layer
// numbers origin_json writes and which become null. A violation without an origin gets null in its
// place.
std::string violations_json(const std::vector<Violation>& violations, const std::vector<LayerInfo>& layers) {
  std::string out = "{\"layers\":";
  layers_json(out, layers);
  out += ",\"violations\":[";
  for (std::size_t i = 0; i < violations.size(); ++i) {
    const Violation& v = violations[i];
    out += i == 0 ? "{\"path\":" : ",{\"path\":";
    append_json_string(out, v.path);
    out += ",\"value\":";
    append_json_string(out, v.value);
    out += ",\"origin\":";
    out += v.origin ? origin_json(*v.origin, layers.size()) : std::string("null");
    out += ",\"keyword\":";
    append_json_string(out, v.keyword);
    out += ",\"schemaPlace\":{\"source\":";
    append_json_string(out, v.schema_place.source);
    out += ",\"line\":";
    number(out, v.schema_place.line);
    out += ",\"column\":";
    number(out, v.schema_place.column);
    out += "},\"message\":";
    append_json_string(out, v.message);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace plyx::node
