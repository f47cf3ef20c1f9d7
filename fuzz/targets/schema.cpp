#include <string>

#include "check.hpp"
#include "plyx/env.hpp"
#include "plyx/schema.hpp"
#include "targets.hpp"

namespace plyx::fuzz {

// The input is a schema and a value, split at the first NUL byte (the value
// is `{}` without one). Each is read as a --set value is: JSON, else a
// string. Compiling may fail with a clean error; a compiled schema must give
// the same verdict through accepts() and validate(), and its violations
// clean messages.
int schema(const std::uint8_t* data, std::size_t size) {
  std::string_view text = as_text(data, size);
  std::size_t nul = text.find('\0');
  std::string_view schema_text = text.substr(0, nul);
  std::string_view value_text = nul == std::string_view::npos ? std::string_view("{}") : text.substr(nul + 1);
  SchemaOptions options;
  options.assert_formats = !schema_text.empty() && (static_cast<unsigned char>(schema_text.back()) & 1) != 0;
  auto compiled = Schema::compile(json_or_string(schema_text), options);
  if (!compiled) {
    check_error("schema compile", compiled.error());
    return 0;
  }
  Value value = json_or_string(value_text);
  auto verdict = compiled->accepts(value);
  auto violations = compiled->validate(value);
  if (verdict.has_value() != violations.has_value()) finding("accepts() and validate() disagree on failing");
  if (!verdict) {
    check_error("schema validate", verdict.error());
    return 0;
  }
  if (*verdict != violations->empty()) {
    finding("accepts() and validate() disagree", std::string(schema_text) + "\nagainst\n" + dump(value));
  }
  for (const Violation& v : *violations) {
    check_message("schema violation", v.message);
    if (v.keyword.empty()) finding("a violation without a keyword", v.message);
  }
  return 0;
}

}  // namespace plyx::fuzz
