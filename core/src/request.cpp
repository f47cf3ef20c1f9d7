/*
 * Turns textual request options into a checked request with its compiled schema, and validates a
 * built document against that schema. prepare runs first and stops at the first option that does
 * not parse; check then takes its result together with the document. Both lean on origin tracking:
 * it is switched on early when the layers cannot be read a second time, and otherwise check builds
 * again with tracking once a violation is found. SchemaCache spares repeated compiling and may be
 * shared between threads, as a mutex guards its state.
 */
#include "plyx/request.hpp"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>

namespace plyx {

struct SchemaCache::State {
  // A compiled schema with the size and modification time its file had, which must all match for
  // the schema to be used again.
  struct Kept {
    long long size = 0;
    long long modified_s = 0;
    long long modified_ns = 0;
    Schema schema;
  };
  // The file, whether formats are asserted, and the maps.
  using Key = std::tuple<std::string, bool, std::vector<std::pair<std::string, std::string>>>;
  std::mutex lock;
  std::map<Key, Kept> kept;
  std::size_t compiled = 0;
};

SchemaCache::SchemaCache() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
SchemaCache::~SchemaCache() = default;

std::size_t SchemaCache::compiled() const {
  std::lock_guard hold(state_->lock);
  return state_->compiled;
}

std::expected<Schema, Error> SchemaCache::compile_file(const std::string& path, const SchemaOptions& options) {
  struct stat info {};
  // A file the system cannot tell about is compiled, for the error that
  // compiling gives.
  bool known = ::stat(path.c_str(), &info) == 0;
  // The path is compared as written, so two spellings of one file get separate entries.
  State::Key key{path, options.assert_formats, options.maps};
  if (known) {
    std::lock_guard hold(state_->lock);
    auto found = state_->kept.find(key);
    if (found != state_->kept.end() && found->second.size == info.st_size &&
        found->second.modified_s == info.st_mtim.tv_sec && found->second.modified_ns == info.st_mtim.tv_nsec) {
      return found->second.schema;
    }
  }
  // Compiled outside the lock: other schemas stay available meanwhile.
  auto schema = Schema::compile_file(path, options);
  // The lock was free during compiling, so two threads may compile the same file at once; both are
  // counted and the later one to get here replaces the other's entry.
  std::lock_guard hold(state_->lock);
  ++state_->compiled;
  // A failure is counted but not kept, so the next call tries again. The size and time were taken
  // before compiling: a file rewritten meanwhile is kept under its old stamp, and the next call
  // sees the difference and compiles anew.
  if (schema && known) {
    state_->kept.insert_or_assign(std::move(key),
                                  State::Kept{info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, *schema});
  }
  return schema;
}

namespace {

// Whether every layer gives the same text when read again: not standard
// input, nor a pipe or a device named as a file.
bool read_twice(const std::vector<Source>& layers) {
  // A file that stat cannot tell about does not count against reading twice.
  for (const Source& source : layers) {
    if (source.kind == Source::Kind::Stdin) return false;
    struct stat info {};
    if (source.kind == Source::Kind::File && ::stat(source.name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<Prepared, Error> prepare(RequestOptions options, SchemaCache* cache) {
  Prepared prepared;
  Request& request = prepared.request;
  request.layers = std::move(options.layers);
  request.set.reserve(options.set.size());
  for (const std::string& text : options.set) {
    auto leaf = PathLeaf::from_entry(text);
    if (!leaf) return std::unexpected(std::move(leaf.error()));
    request.set.push_back(std::move(*leaf));
  }
  request.unset.reserve(options.unset.size());
  for (const std::string& text : options.unset) {
    auto path = RefPath::from_str(text, PathForm::Quoted);
    if (!path) return std::unexpected(path.error().to_error());
    request.unset.push_back(std::move(*path));
  }
  request.merge.arrays.reserve(options.arrays.size());
  for (const std::string& text : options.arrays) {
    auto rule = ArrayRule::parse(text);
    if (!rule) return std::unexpected(std::move(rule.error()));
    request.merge.arrays.push_back(std::move(*rule));
  }
  request.env_prefix = std::move(options.env_prefix);
  request.merge.strict = options.strict;
  request.merge.shallow = options.shallow;
  request.interpolate = options.interpolate;
  request.output = std::move(options.output);
  request.stdin_fd = options.stdin_fd;
  request.map_files = options.map_files;
  request.formats_must_agree = options.formats_must_agree;
  // Looks at request.layers because options.layers was moved from above. With a schema and a layer
  // from a pipe, origins are tracked from the first build, as the pipe's text would be gone by a
  // second one.
  request.track_origins = options.track_origins || (options.schema && !read_twice(request.layers));
  if (options.schema) {
    SchemaOptions schema_options;
    schema_options.assert_formats = options.schema_formats;
    schema_options.maps = std::move(options.schema_maps);
    auto schema = cache != nullptr ? cache->compile_file(*options.schema, schema_options)
                                   : Schema::compile_file(*options.schema, schema_options);
    if (!schema) return std::unexpected(std::move(schema.error()));
    prepared.schema = std::move(*schema);
    prepared.schema_name = std::move(options.schema);
  }
  return prepared;
}

// Gives nothing when there is no schema or no violation. Without origin tracking, `document` is
// moved from on the way to a rejection, so a caller must not use it after one.
std::optional<Rejection> check(const Prepared& prepared, Document& document, const Env& env,
                               const std::function<std::string(const std::vector<LayerInfo>&, const Place&)>& label) {
  if (!prepared.schema) return std::nullopt;
  auto violations = prepared.schema->validate(document);
  // Validation itself failed, so the rejection carries that error with no violations and no
  // layers.
  if (!violations) return Rejection{std::move(violations.error()), {}, {}};
  if (violations->empty()) return std::nullopt;
  if (!prepared.request.track_origins) {
    { Document unplaced = std::move(document); }
    // A copy, since `prepared` is const and stays usable for further checks.
    Request again = prepared.request;
    again.track_origins = true;
    if (auto placed = build(again, env)) {
      // Validated anew, so that the violations, the places and the layers in the rejection come
      // from the same document.
      auto found = prepared.schema->validate(*placed);
      if (found && !found->empty()) {
        Error error = violations_error(*found, *prepared.schema_name, *placed, label);
        return Rejection{std::move(error), std::move(*found), placed->layers()};
      }
    }
  }
  Error error = violations_error(*violations, *prepared.schema_name, document, label);
  return Rejection{std::move(error), std::move(*violations), document.layers()};
}

}  // namespace plyx
