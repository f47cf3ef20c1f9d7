// What the parts of the Node module share: the JavaScript classes index.js
// hands over at load time, and the conversions between documents and
// JavaScript values.
#pragma once

#include <napi.h>

#include <string>
#include <string_view>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/value.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/schema.hpp"

namespace plyx::node {

// Set once per Node environment (main thread, each worker thread) by init().
struct Classes {
  Napi::FunctionReference plyx_error;  // new PlyxError(message, details)
  Napi::FunctionReference datetime;    // the Datetime class, for instanceof
};

Classes& classes(Napi::Env env);

// How integers outside Number's exact range (beyond +-(2^53 - 1)) come back.
enum class LargeIntegers { BigInt, String };

// A document on its way to JavaScript: compact JSON for JSON.parse, in which
// each date-time, integer beyond 2^53 (unless they go as strings), NaN and
// infinity is null; and, when there are such values, a JSON array that lists
// them in document order, each as [...path, code, text]: the keys and indexes
// that lead to it, then "0" and a date-time's canonical text, "1" and an
// integer's digits, or "2" and "nan", "inf" or "-inf". index.js reads both.
struct JsonDocument {
  std::string text;
  std::string specials;  // empty when there are none
};

// Any thread.
JsonDocument to_json_text(const Value& root, LargeIntegers large);

// [text] or [text, specials] as JavaScript strings. Main thread; a PlyxError
// when a text is longer than a JavaScript string may be.
Napi::Value to_js(Napi::Env env, const JsonDocument& document);

// JSON text as a JavaScript string for JSON.parse; a PlyxError naming `what`
// when it is longer than a JavaScript string may be. Main thread.
Napi::Value json_to_js(Napi::Env env, const std::string& json, std::string_view what);

// `text` as a JSON string, quotes included, appended to `out`: all ASCII
// when `text` is valid UTF-8 (every other character escaped), so that V8
// takes it without decoding.
void append_json_string(std::string& out, std::string_view text);

// A document built with origins, handed to JavaScript: [handle, layers], the
// handle owning the document until JavaScript lets it go, the layers as
// {kind, name, index} objects. Main thread.
Napi::Value traced_to_js(Napi::Env env, Document document);

// origin(handle, path): JSON text of the origin of the value at `path`:
// {layer, line, column, overrode: [{layer, line, column, kind, value}],
// merged: [{layer, line, column}], via: {reference, layer, line, column}
// (when copied by a reference), references: [{reference, layer, line,
// column}], contributors: [layer index, ...]}, a layer null when unknown and
// a line and column null for an environment variable's value; a PlyxError
// when the path names nothing.
Napi::Value TracedOrigin(const Napi::CallbackInfo& info);

// origins(handle): JSON text of every value after the root, in document
// order: [[path, origin], ...], the path in the library's grammar, each
// origin as origin() gives it.
Napi::Value TracedOrigins(const Napi::CallbackInfo& info);

// A JavaScript object as a document for the writers: see index.d.ts
// (stringify) for what each JavaScript value becomes. Throws a TypeError or a
// RangeError for what no document can hold.
Value from_js(Napi::Env env, Napi::Value object);

// The error with its help worded for this module's options instead of the
// library's settings.
Error for_js(Error error);

// A PlyxError for `error` (already worded), its causes chained; with
// `violations` (violations_json's text), index.js makes its violations from
// it.
Napi::Value to_js_error(Napi::Env env, const Error& error, const std::string& violations = {});

// Violations, with the layers their origins count from, as JSON text for
// index.js: {"layers": [{kind, name, index}, ...], "violations": [{path,
// value, origin (as origin() gives one), keyword, schemaPlace: {source,
// line, column}, message}, ...]}. Any thread.
std::string violations_json(const std::vector<Violation>& violations, const std::vector<LayerInfo>& layers);

}  // namespace plyx::node
