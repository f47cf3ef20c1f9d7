/*
 * Compiles the schema the command line names, validates a built document against it and turns the
 * violations into one error, rebuilding the document when origins were not tracked.
 */
#include "schema.hpp"

#include <sys/stat.h>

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

bool origins_from_start(const Cli& cli) {
  for (const std::string& file : cli.files) {
    struct stat info {};
    // A path that stat cannot reach does not count here, so a missing file leaves the answer to
    // the other layers.
    if (file == "-" || (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) return true;
  }
  return false;
}

std::optional<Error> check_document(const Cli& cli, const Schema& schema, Document& document,
                                    const Request& request, const Env& env) {
  auto violations = schema.validate(document);
  if (!violations) return std::move(violations.error());
  if (violations->empty()) return std::nullopt;
  // The scoped local takes over the document's contents and destroys them at its closing brace,
  // before the second build starts.
  if (!request.track_origins) {
    { Document unplaced = std::move(document); }
    // The caller's request is const, so the flag is set on a copy.
    Request again = request;
    again.track_origins = true;
    if (auto placed = build(again, env)) {
      auto found = schema.validate(*placed);
      if (found && !found->empty()) return violations_error(*found, *cli.schema, *placed, place_label);
    }
  }
  return violations_error(*violations, *cli.schema, document, place_label);
}

}  // namespace plyx::cli
