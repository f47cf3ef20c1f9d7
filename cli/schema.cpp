#include "schema.hpp"

#include "origins.hpp"

namespace plyx::cli {

std::expected<std::optional<Schema>, Error> load_schema(const Cli& cli) {
  if (!cli.schema) return std::optional<Schema>();
  SchemaOptions options;
  options.assert_formats = cli.schema_formats;
  options.maps = cli.schema_maps;
  auto schema = Schema::compile_file(*cli.schema, options);
  if (!schema) return std::unexpected(std::move(schema.error()));
  return std::optional<Schema>(std::move(*schema));
}

std::optional<Error> check_document(const Cli& cli, const Schema& schema, const Document& document) {
  auto violations = schema.validate(document);
  if (!violations) return std::move(violations.error());
  if (violations->empty()) return std::nullopt;
  return violations_error(*violations, *cli.schema, document, place_label);
}

}  // namespace plyx::cli
