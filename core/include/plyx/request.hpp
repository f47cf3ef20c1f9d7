// A Request from what a user gave a front end: the program's command line, a
// language module's arguments. Each front end gathers its options into
// RequestOptions, as the texts the user wrote, and gets back the Request
// (with the compiled schema, when one is named) or the first error. Errors
// carry the library's help; a front end words it with plyx::with_help.
//
//   plyx::RequestOptions options;
//   options.layers.push_back(plyx::Source::file("base.toml"));
//   options.set = {"server.port=8080"};
//   options.schema = "schema.json";
//   auto prepared = plyx::prepare(std::move(options));
//   if (!prepared) return fail(plyx::with_help(prepared.error(), my_words));
//   auto document = plyx::build(prepared->request, plyx::ProcessEnv());
//   if (document) {
//     if (auto rejected = plyx::check(*prepared, *document, env)) return fail(rejected->error);
//   }
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/load.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/schema.hpp"

namespace plyx {

struct RequestOptions {
  std::vector<Source> layers;  // merged left to right
  // Overrides, each `KEY.PATH=VALUE`, applied in order after every layer.
  std::vector<std::string> set;
  // Keys removed once everything is merged, each a path in the quoted form
  // (`a.b`, `["x.y"].z`); an index in one fails when the request is built.
  std::vector<std::string> unset;
  // The prefix of the environment layer's variables (see Request).
  std::optional<std::string> env_prefix;
  // Array merge rules, each `KEY.PATH=RULE` (see ArrayRule::parse).
  std::vector<std::string> arrays;
  bool strict = false;
  bool shallow = false;
  bool interpolate = false;
  Output output;
  // As Request's.
  bool track_origins = false;
  bool map_files = false;
  bool formats_must_agree = false;
  int stdin_fd = 0;
  // A JSON Schema file (JSON or TOML) the finished document must hold to.
  // Each violation names where its value came from: the document is built
  // without origins and, only when it has violations, built again with
  // them (see check), unless a layer cannot be read twice (standard input,
  // a file that is not a regular one), which turns on track_origins. The
  // maps and the format assertion are SchemaOptions'.
  std::optional<std::string> schema;
  std::vector<std::pair<std::string, std::string>> schema_maps;
  bool schema_formats = false;
};

// Compiled schemas kept for reuse by a caller that validates many documents
// against the same file: a schema is compiled again only when its file's
// size or modification time changed, or for other options. Files that the
// schema's references lead to are not watched. Safe to share between
// threads.
class SchemaCache {
 public:
  SchemaCache();
  ~SchemaCache();
  SchemaCache(const SchemaCache&) = delete;
  SchemaCache& operator=(const SchemaCache&) = delete;

  // Schema::compile_file, or the schema it gave before for the same file and
  // options when the file is unchanged. Errors are not kept.
  std::expected<Schema, Error> compile_file(const std::string& path, const SchemaOptions& options);

  // How many times a schema was compiled rather than found.
  std::size_t compiled() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct Prepared {
  Request request;
  std::optional<Schema> schema;      // when RequestOptions::schema named one
  std::optional<std::string> schema_name;  // that file, as given
};

// The request the options describe. Fails, before anything is read, for an
// override without `=` or with a malformed path (PathSyntax, the message
// naming the entry), a malformed path to remove or array rule (PathSyntax),
// and a schema that does not compile (see Schema::compile_file). With
// `cache`, the schema comes from it.
std::expected<Prepared, Error> prepare(RequestOptions options, SchemaCache* cache = nullptr);

// Why a document fails its schema: the error a report shows
// (violations_error, its places labelled by `label` when given), and the
// violations as data. The violations are empty when the validation itself
// could not finish (the error says why).
struct Rejection {
  Error error;
  std::vector<Violation> violations;
  // The layers the violations' origins count from: those of the document
  // that placed them (Document::layers); empty when none was.
  std::vector<LayerInfo> layers;
};

// Nothing when `prepared` has no schema or `document`, built from
// prepared.request with `env`, holds to it. A document built without origins
// that fails is emptied and built again with them, so that each violation
// names its place, and a failing check holds one document at a time; should
// that build fail or hold (a file changed in between), the first build's
// violations are given without places.
std::optional<Rejection> check(
    const Prepared& prepared, Document& document, const Env& env,
    const std::function<std::string(const std::vector<LayerInfo>&, const Place&)>& label = {});

}  // namespace plyx
