// Checking a document against a JSON Schema.
//
//   auto schema = plyx::Schema::compile_file("schema.json");
//   if (!schema) return fail(schema.error());
//   auto violations = schema->validate(document);
//
// A schema is compiled once, into a form that validation walks without
// reading the schema's JSON again; a compiled Schema is immutable, may be
// copied cheaply (copies share it) and may validate any number of documents
// at once, from several threads.
//
// Dialects: draft-04, draft-06, draft-07, 2019-09 and 2020-12, chosen by the
// root's `$schema` (2020-12 when there is none); a document reached by a
// reference is read in its own `$schema`'s dialect. `format` is an
// annotation unless SchemaOptions::assert_formats.
//
// Nothing is ever fetched. A reference resolves within the schema, to a file
// in its folder or below (a relative reference of a schema read from a
// file), to the meta-schema of one of the five dialects or of their
// vocabularies (bundled), or through a SchemaOptions::maps entry, to a file
// in that map's folder or below; anything else, a file outside those
// folders too, fails to compile, naming the reference. A meta-schema's
// `$vocabulary` is honoured: the keywords of a vocabulary it leaves out
// assert nothing, and one it requires that plyx does not know fails.
// `pattern` and `patternProperties` run in time linear in the text (on
// RE2, or on a matcher of the library's own for plain text and for ASCII
// characters and classes, each perhaps repeated); a pattern of ECMA-262
// syntax that it cannot run (lookaround, backreferences) fails to compile at
// its place.
//
// Values are seen as JSON sees them: a TOML date-time is the string it
// prints as, integers compare exactly whatever their size, and a float with
// an integral value is an integer from draft-06 on (never in draft-04).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/value.hpp"
#include "plyx/origin.hpp"

namespace plyx {

class Document;

struct SchemaOptions {
  // Assert the formats date-time, date, time, duration, email, hostname,
  // ipv4, ipv6, uri, uri-reference, uuid, regex and json-pointer; others
  // stay annotations.
  bool assert_formats = false;
  // A reference whose URI starts with `first` is read from the file at the
  // rest of the URI under the directory `second` (`http://example.com/`,
  // `schemas`). The longest matching prefix wins.
  std::vector<std::pair<std::string, std::string>> maps;
};

// One way a value fails its schema.
struct Violation {
  // The value's path, rendered as the library renders paths
  // (`servers[2].host`); empty for the document itself.
  std::string path;
  // The value, short, as a history shows it (Earlier::text): `70000`,
  // `"debug"`, `{2 keys}`.
  std::string value;
  // Where the value came from and what it replaced, for a document built
  // with origins (Request::track_origins); absent otherwise. For a missing
  // required key, the object's own origin.
  std::optional<Origin> origin;
  // The keyword that failed: `maximum`, `required`, `additionalProperties`.
  std::string keyword;
  // Where that keyword is written; `source` is the schema file's name as
  // given (or the file a reference led to). Line and column are 0 for a
  // schema compiled from a value.
  Location schema_place;
  // What was expected, in words: `at most 65535`, `one of "debug", "info"`,
  // `a string matching ^[a-z]+$`, `required key "name" is missing`.
  std::string message;
};

class Schema {
 public:
  // The schema in the JSON or TOML file at `path` (by its extension), read
  // as a layer is, its keywords' places kept for the violations. Fails for a
  // file that cannot be read or parsed, an unknown dialect, a keyword of the
  // wrong form, a reference that cannot be resolved, a pattern that cannot
  // run, a reference loop that would never look into the value: each error
  // names the schema file and the place.
  static std::expected<Schema, Error> compile_file(const std::string& path, const SchemaOptions& options = {});
  // The schema `schema` (an object or a boolean), known by `name` in
  // messages; `base_uri` is its URI for references (none: only references
  // within it, to the bundled meta-schemas and through maps resolve).
  static std::expected<Schema, Error> compile(const Value& schema, const SchemaOptions& options = {},
                                              std::string name = "schema", std::string base_uri = {});

  // Every violation of the document's root, in document order (each value
  // before its members; several of one value in the order of the schema's
  // keywords). Empty when the document is valid. Fails only when the
  // validation itself cannot finish: a schema that nests deeper than
  // kMaxSchemaDepth through the value.
  std::expected<std::vector<Violation>, Error> validate(const Document& document) const;
  // The same for a value, without origins.
  std::expected<std::vector<Violation>, Error> validate(const Value& value) const;
  // Whether the value is valid: stops at the first violation.
  std::expected<bool, Error> accepts(const Value& value) const;

  struct Compiled;

 private:
  explicit Schema(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// The violations of a document as one error, for a report: the message
// "the document does not match the schema NAME (N violations)", then for
// each violation, in the order given, within the bound every report of many
// places has (the rest counted on a last line "... and N more places"):
//
//   --> PATH = VALUE from PLACE[, overriding VALUE from PLACE]
//       MESSAGE (KEYWORD at SCHEMA-PLACE)
//
// PATH is `the document` for the root, VALUE a short text (as Earlier's).
// `place` names a place of the document's `layers` (by default a file's as
// NAME:LINE:COLUMN, an override as `set KEY.PATH=VALUE`, a variable as
// `env:NAME`); without an origin, ` from PLACE` is left out. `violations`
// must not be empty.
Error violations_error(const std::vector<Violation>& violations, std::string_view schema_name,
                       const Document& document,
                       const std::function<std::string(const std::vector<LayerInfo>&, const Place&)>& place = {});

// How deep schemas may nest into each other while one value is validated
// (through references, in-place applicators and the value's own levels);
// deeper fails rather than exhausting the stack.
inline constexpr std::size_t kMaxSchemaDepth = 2000;

}  // namespace plyx
