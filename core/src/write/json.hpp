// Our JSON writer, reading the tree directly.
#pragma once

#include <string>
#include <string_view>

#include "plyx/value.hpp"
#include "write/text_out.hpp"

namespace plyx::json {

// Writes the JSON text of `value`, without a final line feed.
// Precondition: every float is finite.
void write(const Value& value, bool pretty, TextOut& out);
// The same, appended to `out`.
void write(const Value& value, bool pretty, std::string& out);
// A JSON string holding `text` (UTF-8), quotes and escapes included.
void write_string(std::string_view text, TextOut& out);

}  // namespace plyx::json
