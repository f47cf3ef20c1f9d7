// Resolving ${key.path} and ${env:NAME} references across a merged document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "layers/env.hpp"
#include "interp/error.hpp"
#include "plyx/env.hpp"
#include "plyx/value.hpp"

namespace plyx {
class Builder;
}  // namespace plyx

namespace plyx::interp {

// Resolution fails with TooDeep rather than go more than this many levels
// deep, counting objects and arrays nested in one another together with
// references followed from one string into the next. No resolved value nests
// deeper than this either, so whatever walks the result later stays within a
// bounded depth.
inline constexpr std::size_t kMaxDepth = 2048;

// Everything resolution builds, copies made for references included, may
// come to kBudgetBase + kBudgetFactor times the input's own size before it
// fails with TooLarge. Sizes are roughly those of pretty text in either
// output format: 16 bytes a value or key, the bytes of every text and key, 2
// bytes for every level above each value, and for every object (a TOML table,
// printed under a header that holds its path) the bytes of its key path.
// Real documents stay far below; a document whose references double at every
// level would otherwise need exponential memory, and one whose references
// nest a level each would print as gigabytes. TooLarge names the string
// whose reference was being resolved when the budget ran out.
inline constexpr std::uint64_t kBudgetBase = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kBudgetFactor = 16;

// A new document, written by `builder`, in which every string value is
// resolved: a string that is exactly one reference takes the referenced
// value with its type, references embedded in longer text are replaced by
// text. Keys are never touched. On failure: every problem of the whole
// document, or the first cycle met in document order, or one of the two
// bounds above. `document` must be of the builder's arena, or own what it
// holds; the result may share its texts. What the values taken whole from
// the environment may hold goes into the builder's facts (the rest of the
// result holds nothing the document did not). When the builder keeps
// origins, each resolved value is marked with where it came from and notes
// what it was made from.
// `${env:NAME}` reads `env`, each variable asked of its Env once.
std::expected<Value, InterpError> interpolate(const Value& document, EnvTable& env, Builder& builder);
std::expected<Value, InterpError> interpolate(const Value& document, const Env& env, Builder& builder);

// Appends the text that stands for `value` inside a longer string: true and
// false, integers in decimal, floats in their shortest round-trip digits
// (`1.0`, `0.0001`, `1e16`, `1.5e-5`, `nan`, `-inf`), strings and date-times
// as they are. Null, arrays and objects have no text: returns false and
// appends nothing.
bool stringify(const Value& value, std::string& out);

}  // namespace plyx::interp
