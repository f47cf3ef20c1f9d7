// What the parts of the Node module share: the JavaScript classes index.js
// hands over at load time, and the conversions between documents and
// JavaScript values.
#pragma once

#include <napi.h>

#include <string_view>

#include "plyx/error.hpp"
#include "plyx/ir.hpp"

namespace plyx::node {

// Set once per Node environment (main thread, each worker thread) by init().
struct Classes {
  Napi::FunctionReference plyx_error;     // new PlyxError(message, details)
  Napi::FunctionReference make_datetime;  // makeDatetime(canonicalText) -> Datetime
  Napi::FunctionReference datetime;       // the Datetime class, for instanceof
};

Classes& classes(Napi::Env env);

// How integers outside Number's exact range (beyond +-(2^53 - 1)) come back.
enum class LargeIntegers { BigInt, String };

// The document as plain objects and arrays, members in the document's order
// (as far as JavaScript keeps it: integer-like keys come first). Runs on the
// main thread; throws Napi::Error when V8 refuses (out of memory, a pending
// exception).
Napi::Value to_js(Napi::Env env, const Value& root, LargeIntegers large);

// A JavaScript object as a document for the writers: see index.d.ts
// (stringify) for what each JavaScript value becomes. Throws a TypeError or a
// RangeError for what no document can hold.
Value from_js(Napi::Env env, Napi::Value object);

// The error with its help worded for this module's options instead of the
// library's settings.
Error for_js(Error error);

// A PlyxError for `error` (already worded), its causes chained.
Napi::Value to_js_error(Napi::Env env, const Error& error);

}  // namespace plyx::node
