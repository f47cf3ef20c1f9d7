// Text to tree and tree to text, for one layer and for the final document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tree/arena.hpp"
#include "tree/facts.hpp"
#include "plyx/error.hpp"
#include "plyx/format.hpp"
#include "plyx/value.hpp"
#include "plyx/sink.hpp"

namespace plyx {

class Builder;
namespace toml {
class Annotation;
}

struct ParseOptions {
  // Strings and keys that need no unescaping may point into the text, which
  // must then live as long as the arena (a text the arena keeps).
  bool share = false;
  // The caller has made sure the text is UTF-8.
  bool checked = false;
};

// One layer's text as an object, written by `builder` (marked with its
// layer when it tracks origins; what the layer may hold added to its
// facts). `name` is the source's display name for messages. Fails on a
// syntax error ("{name}: invalid JSON" or "... TOML", caused by the reader's
// message, kind Syntax with the location) and on a top level that is not an
// object (NotAnObject).
std::expected<Value, Error> parse(Format format, std::string_view text, std::string_view name, Builder& builder,
                                  ParseOptions options = {});

// The final document as text ending in a line feed, handed to `sink` in
// pieces. `null_as` applies to TOML only. The document is checked first for
// what `may_hold` says it may hold, so that nothing reaches the sink when its
// format cannot hold it: such errors carry the NonFiniteFloat / NullInToml /
// IntegerOutOfRange / BadDatetime kinds. `guard`, when given, is the arena
// the document lives in: nothing goes out once it reports damage. An error
// of the sink comes back as it is.
// With `annotation` (TOML only), key/value lines and table headers end in
// its comments.
std::expected<void, Error> emit(const Value& document, Format format, bool pretty,
                                const std::optional<std::string>& null_as, Sink& sink,
                                Facts may_hold = {}, const Arena* guard = nullptr,
                                toml::Annotation* annotation = nullptr);
// One value as the output in `format` holds it, for a reader of one value:
// a string's text as it is, unquoted; a date-time's text likewise, and a
// null's Output::null_as text under TOML; a table as
// a document of the format; any other value as the format writes it (an
// array in TOML as an inline array). Ends in one line feed. The same checks
// as emit, for this value.
// `at` is the value's path in its document, for the places of its checks.
std::expected<void, Error> emit_value(const Value& value, std::string_view at, Format format, bool pretty,
                                      const std::optional<std::string>& null_as, Sink& sink,
                                      Facts may_hold = {}, const Arena* guard = nullptr);
// The same text, returned whole.
std::expected<std::string, Error> emit(const Value& document, Format format, bool pretty,
                                       const std::optional<std::string>& null_as);

}  // namespace plyx
