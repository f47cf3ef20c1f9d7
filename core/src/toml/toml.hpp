// Our TOML 1.1.0 reader and writer, working on Value directly.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "facts.hpp"
#include "plyx/format.hpp"
#include "plyx/ir.hpp"
#include "text_out.hpp"

namespace plyx {
class Builder;
struct Mark;
}  // namespace plyx

namespace plyx::toml {

// Tables and arrays nest at most this deep (the root table counts as one).
inline constexpr std::size_t kMaxDepth = kMaxLayerDepth;

struct ReadError {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in characters
  std::string line_text;   // the offending line, without its line end
  bool line_cut = false;   // the line goes on after line_text (a very long one)
  std::string description;
  // "TOML parse error at line L, column C", the line with a caret under the
  // column, then the description.
  std::string message() const;
};

// A TOML 1.1.0 document as an object Value, keys in order of first
// appearance; date-times become Datetime values holding canonical text.
struct ReadOptions {
  // Strings and keys that need no unescaping point into the text instead of
  // holding copies: the text must then outlive the tree.
  bool share = false;
  // The caller has made sure the text is UTF-8; it is not checked again.
  bool checked = false;
};
// The tree is written by `builder`. When it tracks origins, every value is
// marked where it starts in the text: a table made by a header at its
// header, one made on the way by a dotted key at that key, an element of an
// array of tables at its `[[`. A document read whole adds what it may hold
// that an output format cannot (only an infinity or a NaN, for TOML) to the
// builder's facts.
std::expected<Value, ReadError> read(std::string_view text, Builder& builder, const ReadOptions& options = {});

// Appends the TOML text of the root object: key lines before sub-tables,
// headers only where needed, one empty line between tables; an empty root
// appends nothing. `pretty` spreads inline arrays of two or more elements
// over lines and changes nothing else.
// Preconditions: `root` is an object; it holds no null, no UInt, and only
// Datetime texts that parse (to_toml checks all three); with `null_as`, nulls
// are allowed and written as that string. Outside them the text is not TOML
// (a non-object root gives nothing; a null is written null, a UInt in
// decimal), but nothing worse happens.
//
// With an `annotation`, each key/value line and each table header ends in a
// comment naming where its value came from (the marks of an arena that
// keeps origins), which a reader skips: the text reads back as without.
class Annotation {
 public:
  virtual ~Annotation() = default;
  // The comment for a value written at `mark`, without `# `; empty for none.
  virtual std::string text(const Mark& mark) = 0;
};
void write(const Value& root, bool pretty, const std::string* null_as, TextOut& out,
           Annotation* annotation = nullptr);
// One value as it stands on the right of `key = `: an array or table inline.
// The same preconditions, for this value.
void write_inline(const Value& value, bool pretty, const std::string* null_as, TextOut& out);
// Appended to `out`, nulls not allowed.
void write(const Value& root, bool pretty, std::string& out);

}  // namespace plyx::toml
