// --schema: the finished document checked against a JSON Schema, and every
// violation reported at the layer that caused it.
#pragma once

#include <expected>
#include <optional>

#include "cli.hpp"
#include "plyx/error.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/schema.hpp"

namespace plyx::cli {

// The command line's schema compiled, when it names one.
std::expected<std::optional<Schema>, Error> load_schema(const Cli& cli);

// Nothing when `document` (built with origins) holds to `schema`; else the
// error that lists every violation (plyx::violations_error), its places
// named as --explain names them.
std::optional<Error> check_document(const Cli& cli, const Schema& schema, const Document& document);

}  // namespace plyx::cli
