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

// Whether a run with --schema must build its document with origins from the
// start: some layer cannot be read a second time (standard input, a pipe).
// Otherwise the document is built without them, which saves a good part of
// a big run, and again with them only when it has violations to place.
bool origins_from_start(const Cli& cli);

// Nothing when `document`, built from `request`, holds to `schema`; else the
// error that lists every violation (plyx::violations_error), its places
// named as --explain names them. A document built without origins that
// fails is emptied and built again with them to name those places (so a
// failing run holds one document at a time); should the second build fail
// or hold, as when a file changed in between, the first build's violations
// are listed without places.
std::optional<Error> check_document(const Cli& cli, const Schema& schema, Document& document,
                                    const Request& request, const Env& env);

}  // namespace plyx::cli
