// Our TOML writer, reading the tree directly.
#pragma once

#include <string>

#include "plyx/value.hpp"
#include "write/text_out.hpp"

namespace plyx {
struct Mark;
}  // namespace plyx

namespace plyx::toml {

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
