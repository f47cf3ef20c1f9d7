/*
 * Turns a request into one merged configuration tree and writes it out as text. `build` collects
 * layers from the sources, then the environment, then the request's `set` entries, and hands them
 * in that order to the merge. The merged tree then loses its unset members, has its references
 * interpolated if asked, and ends up in a Document with the facts and format that writing needs.
 * The write functions settle the output format first and only then pass the tree to the emitter.
 * Failures come back as Error values, and `run` chains the two halves.
 */
#include "plyx/pipeline.hpp"

#include <algorithm>
#include <utility>

#include "tree/document.hpp"
#include "layers/env.hpp"
#include "format.hpp"
#include "interp/interp.hpp"
#include "layers/load.hpp"
#include "read/toml.hpp"
#include "write/toml.hpp"
#include "merge/merge.hpp"
#include "check/output_checks.hpp"
#include "layers/path.hpp"
#include "read/text.hpp"
#include "tree/members.hpp"
#include "origins/origin.hpp"
#include "report/hints.hpp"
#include "layers/overrides.hpp"

namespace plyx {

namespace {

// Formats in the order the sources first bring them.
std::vector<Format> distinct_formats(const std::vector<Layer>& layers) {
  std::vector<Format> distinct;
  for (const Layer& layer : layers) {
    // The result never holds more than two formats, so comparing with the front is enough: Json,
    // Toml, Toml gives Json, Toml, because the third layer passes this test but is stopped by the
    // size limit below. Layers without a format are skipped.
    if (layer.format && (distinct.empty() || distinct.front() != *layer.format)) {
      if (distinct.size() < 2) distinct.push_back(*layer.format);
    }
  }
  return distinct;
}

Error mixed_formats(Format first, Format second) {
  std::string both = std::string(format_name(first)) + " and " + std::string(format_name(second));
  return attach_hint(Error(ErrorKind::MixedFormats, "inputs mix " + both + " formats; an output format must be chosen",
                           both));
}

// Lets the writers name both formats from the first alone: a document is left without a format
// only after two distinct ones were seen.
Format other(Format f) { return f == Format::Json ? Format::Toml : Format::Json; }

// The key path of an environment variable's name after the prefix: levels
// split at `__`, ASCII letters lowercased.
std::expected<std::vector<std::string>, Error> environment_path(std::string_view name, std::string_view rest) {
  std::vector<std::string> keys;
  // An empty rest would otherwise split into a single empty key and be reported as a path with an
  // empty key, so it gets a message of its own.
  if (rest.empty()) {
    return std::unexpected(
        Error(ErrorKind::PathSyntax, "environment variable `" + std::string(name) + "` gives an empty key path",
              std::string(name)));
  }
  // Splits from the left: `DB__HOST` finds the separator at 2, stores `db`, and goes on at 4 with
  // `host`. Of three underscores the first two separate, so `A___B` gives `a` and `_b`. After a
  // trailing `__`, `start` equals the size, which substr accepts, and the last key is empty.
  for (std::size_t start = 0;;) {
    std::size_t end = rest.find("__", start);
    std::string key(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    keys.push_back(std::move(key));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  // Empty keys are looked for only after the whole split, so that the message can show the
  // complete path: `A____B` is reported as `a..b`.
  for (const std::string& key : keys) {
    if (!key.empty()) continue;
    std::string shown;
    for (const std::string& k : keys) {
      // Compares addresses, not contents, so an empty first key still gets its dot after it: `__A`
      // is shown as `.a`.
      if (&k != &keys.front()) shown += '.';
      shown += k;
    }
    return std::unexpected(Error(ErrorKind::PathSyntax,
                                 "environment variable `" + std::string(name) + "` gives the key path `" + shown +
                                     "`, which has an empty key",
                                 std::string(name)));
  }
  if (keys.size() > kMaxLayerDepth) {
    return std::unexpected(Error(ErrorKind::PathSyntax,
                                 "environment variable `" + std::string(name) + "` nests deeper than " +
                                     std::to_string(kMaxLayerDepth) + " levels",
                                 std::string(name)));
  }
  return keys;
}

// One layer for each variable whose name begins with `prefix`, in the order
// of their names.
std::expected<std::vector<Value>, Error> environment_layers(std::string_view prefix, EnvTable& env,
                                                           Builder& builder) {
  std::vector<Value> layers;
  for (const EnvTable::Variable& variable : env.with_prefix(prefix)) {
    std::string_view name = variable.name;
    // Checked before the name is used in a path or a message; the error quotes the prefix instead
    // of the name.
    if (!utf8::valid(name)) {
      return std::unexpected(Error(ErrorKind::NotUtf8, "the name of an environment variable that begins with `" +
                                                           std::string(prefix) + "` is not UTF-8"));
    }
    // Cutting by the prefix's length relies on the table returning just names that begin with it.
    auto keys = environment_path(name, name.substr(prefix.size()));
    if (!keys) return std::unexpected(std::move(keys.error()));
    if (variable.value == nullptr) {
      return std::unexpected(Error(ErrorKind::NotUtf8,
                                   "environment variable `" + std::string(name) + "` is not UTF-8 text",
                                   std::string(name)));
    }
    // The value is the Env's, already typed: the document gets a copy, and
    // with it whatever that copy may hold. It has no place of its own, so
    // the path's members and its own are marked at the variable.
    builder.begin_variable(name);
    Mark mark = builder.mark(0);
    // The facts recorded here reach the document through `builder.facts()` at the end of `build`,
    // and from there the emitter.
    builder.holds(facts_of(variable.value->typed));
    Value value = builder.copy(variable.value->typed, &mark);
    layers.push_back(set_layer(*keys, std::move(value), builder, 0));
  }
  return layers;
}

// Removes the members at `paths`, those that are there. The paths are
// sorted and share their first `depth` keys, which lead to `map`. A map's
// members go together, after its members' own, so that however many keys
// are removed each map is compacted once.
void remove_all(Map& map, std::span<const std::vector<std::string>* const> paths, std::size_t depth) {
  std::vector<std::string_view> here;
  for (std::size_t i = 0; i < paths.size();) {
    const std::vector<std::string>& keys = *paths[i];
    // The path ends at this level. With `a`, `a.b` and `c`, both `a` and `c` are gathered here
    // while `a.b` is handled by the recursion. The views point into the key lists owned by the
    // caller, which must outlive this call.
    if (keys.size() == depth + 1) {
      here.push_back(keys[depth]);
      ++i;
      continue;
    }
    // Finds the run of paths that go through the same member. Indexing at `depth` stays in range
    // because the paths are sorted: one that stops earlier sorts before its extensions and was
    // already taken at a level above.
    std::size_t end = i + 1;
    while (end < paths.size() && (*paths[end])[depth] == keys[depth]) ++end;
    Value* member = TreeAccess::find(map, keys[depth]);
    // A missing member, or one that is not an object, has nothing below it to remove, so its whole
    // group is passed over without an error.
    if (member != nullptr && is_kind(*member, Kind::Object)) {
      remove_all(TreeAccess::object(*member), paths.subspan(i, end - i), depth + 1);
    }
    i = end;
  }
  Builder::erase(map, here);
}

}  // namespace

Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// One shared value with static lifetime, created on the first call, so the reference stays valid
// independently of any Document.
const Value& Document::empty_root() noexcept {
  static const Value empty = Value::object();
  return empty;
}

const Arena& DocumentAccess::empty_arena() noexcept {
  static const Arena empty;
  return empty;
}

std::optional<Error> Document::sources_changed() const { return DocumentAccess::arena(*this).damage(); }

bool Document::read_faulted() const noexcept { return DocumentAccess::arena(*this).faulted(); }

// Prefers the arena's specific account of the damage and falls back to a general FileChanged error
// when it has none.
Error Document::fault() const {
  auto damage = DocumentAccess::arena(*this).damage();
  return damage ? std::move(*damage) : Error(ErrorKind::FileChanged, "the file changed while plyx was reading it");
}

BuildResult build(const Request& request, const Env& env) {
  if (request.env_prefix && request.env_prefix->empty()) {
    return std::unexpected(attach_hint(
        Error(ErrorKind::PathSyntax, "an empty environment prefix would take every variable as a key path")));
  }
  // One table serves both the environment layers and the interpolation further down.
  EnvTable table(env);
  Document document = DocumentAccess::make(request.track_origins);
  Builder builder = DocumentAccess::builder(document);

  // A bad override fails before any source is opened; the layers are built
  // after the sources, so that they come after them among the layers.
  std::vector<std::vector<std::string>> set_keys;
  // Entry `i` belongs to `request.set[i]`; the loop that builds the override layers relies on the
  // matching order.
  set_keys.reserve(request.set.size());
  for (const PathLeaf& leaf : request.set) {
    auto keys = override_keys(leaf.path);
    if (!keys) return std::unexpected(attach_hint(keys.error().to_error()));
    set_keys.push_back(std::move(*keys));
  }

  std::vector<std::vector<std::string>> unset_keys;
  unset_keys.reserve(request.unset.size());
  for (const RefPath& path : request.unset) {
    auto keys = override_keys(path);
    if (!keys) return std::unexpected(attach_hint(keys.error().to_error()));
    unset_keys.push_back(std::move(*keys));
  }

  auto loaded = load_layers(request.layers, builder, LoadOptions{request.stdin_fd, request.map_files});
  if (!loaded) return std::unexpected(attach_hint(std::move(loaded.error())));

  std::vector<Format> distinct = distinct_formats(*loaded);
  // An explicit output format wins. Otherwise a single source format is used, and Json if no
  // source brings one. Two formats are an error when they must agree; if they need not, the format
  // stays empty, and writing later fails unless its Output names one.
  std::optional<Format> format = request.output.format;
  if (!format) {
    if (distinct.size() == 2 && request.formats_must_agree) {
      return std::unexpected(mixed_formats(distinct[0], distinct[1]));
    }
    if (distinct.size() < 2) format = distinct.empty() ? Format::Json : distinct[0];
  }
  // The first format is stored as well, so that a later write of a mixed document can still name
  // both formats in its error.
  DocumentAccess::set_format(document, format, distinct.empty() ? Format::Json : distinct[0]);

  std::vector<Value> layers;
  layers.reserve(loaded->size() + set_keys.size());
  for (Layer& layer : *loaded) layers.push_back(std::move(layer.value));
  OriginLog* log = builder.log();
  if (request.env_prefix) {
    auto from_env = environment_layers(*request.env_prefix, table, builder);
    if (!from_env) return std::unexpected(attach_hint(std::move(from_env.error())));
    for (Value& layer : *from_env) layers.push_back(std::move(layer));
  }
  for (std::size_t i = 0; i < request.set.size(); ++i) {
    const PathLeaf& leaf = request.set[i];
    std::uint32_t base = 0;
    if (log != nullptr) {
      std::string text = override_text(leaf);
      // Where the value starts in the override's text, taking the value as its tail: a text of 12
      // bytes with a value of 4 gives 8.
      base = static_cast<std::uint32_t>(text.size() - leaf.value.size());
      // Has to come before the next statement, which moves the string away.
      std::string_view kept = builder.arena().keep_text(text);
      builder.begin_layer(LayerInfo{LayerInfo::Kind::Set, std::move(text), i}, kept, base);
    }
    Value value = json_or_string(leaf.value, builder);
    builder.begin_layer(builder.layer());
    layers.push_back(set_layer(set_keys[i], std::move(value), builder));
  }
  builder.end_layer();
  if (log != nullptr && !log->layers.empty()) log->root = Mark{0, 0, 0, 0};
  auto merged = merge_layers(std::move(layers), request.merge, builder);
  if (!merged) return std::unexpected(attach_hint(std::move(merged.error())));
  Value root = std::move(*merged);
  if (!unset_keys.empty()) {
    // Sorting pointers leaves the key lists where they are; `unset_keys` must stay unchanged until
    // `remove_all` is done.
    std::vector<const std::vector<std::string>*> paths;
    paths.reserve(unset_keys.size());
    for (const std::vector<std::string>& keys : unset_keys) paths.push_back(&keys);
    // The lexicographic order puts a path directly before its extensions and keeps paths with
    // common leading keys together, which `remove_all` depends on for its grouping.
    std::ranges::sort(paths, [](const auto* a, const auto* b) { return *a < *b; });
    remove_all(TreeAccess::object(root), paths, 0);
  }

  // Runs after the removal, so interpolation is given a tree in which the unset members are
  // already gone.
  if (request.interpolate) {
    auto resolved = interp::interpolate(root, table, builder);
    if (!resolved) return std::unexpected(attach_hint(resolved.error().to_error()));
    root = std::move(*resolved);
  }
  DocumentAccess::root(document) = std::move(root);
  // Read last, because the layers, the merge and the interpolation are all given this same
  // builder.
  DocumentAccess::set_facts(document, builder.facts());
  return document;
}

namespace {

// The shared body of `write` and `write_annotated`. `label` is used only when `annotated` is true,
// which is why `write` can pass an empty function. The format and annotation checks come before
// the emitter runs, so a request refused by them puts nothing into the sink.
std::expected<void, Error> write_text(const Document& document, const Output& output, Sink& sink, bool annotated,
                                      const std::function<std::string(const LayerInfo&)>& label) {
  std::optional<Format> format = output.format ? output.format : document.format();
  if (!format) {
    Format first = DocumentAccess::first_format(document);
    return std::unexpected(mixed_formats(first, other(first)));
  }
  const Arena& arena = DocumentAccess::arena(document);
  std::unique_ptr<toml::Annotation> annotation;
  if (annotated) {
    if (*format == Format::Json) {
      return std::unexpected(Error("cannot annotate JSON output: JSON has no comments"));
    }
    if (DocumentAccess::origins(document) == nullptr) {
      return std::unexpected(Error("the document was built without origins: set Request::track_origins"));
    }
    annotation = annotate(*DocumentAccess::origins(document), label);
  }
  auto done = emit(document.root(), *format, output.pretty, output.null_as, sink, DocumentAccess::facts(document),
                   &arena, annotation.get());
  if (!done) return std::unexpected(attach_hint(std::move(done.error())));
  return {};
}

}  // namespace

std::expected<void, Error> write(const Document& document, const Output& output, Sink& sink) {
  return write_text(document, output, sink, false, {});
}

std::expected<void, Error> write_annotated(const Document& document, const Output& output, Sink& sink,
                                           const std::function<std::string(const LayerInfo&)>& label) {
  return write_text(document, output, sink, true, label);
}

std::expected<void, Error> write_at(const Document& document, std::string_view path, const Output& output,
                                    Sink& sink) {
  auto found = detail::locate(document.root(), path);
  // Three outcomes are kept apart: an error from `locate` is passed on, a null pointer means the
  // path names nothing, and otherwise the pointer leads to the value.
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) return std::unexpected(detail::not_found(path));
  std::optional<Format> format = output.format ? output.format : document.format();
  if (!format) {
    Format first = DocumentAccess::first_format(document);
    return std::unexpected(mixed_formats(first, other(first)));
  }
  // Parses the path again only to render its steps in the plain form. The unchecked dereference
  // relies on `locate` having accepted the same text above.
  std::string at = render_path(RefPath::from_str(path, PathForm::Quoted)->segs);
  auto done = emit_value(**found, at, *format, output.pretty, output.null_as, sink, DocumentAccess::facts(document),
                         &DocumentAccess::arena(document));
  if (!done) return std::unexpected(attach_hint(std::move(done.error())));
  return {};
}

// Errors are passed through unchanged, since `build` and `write` attach the hints themselves.
std::expected<void, Error> run(const Request& request, const Env& env, Sink& sink) {
  auto document = build(request, env);
  if (!document) return std::unexpected(std::move(document.error()));
  return write(*document, request.output, sink);
}

std::expected<std::string, Error> run_to_string(const Request& request, const Env& env) {
  StringSink sink;
  auto done = run(request, env, sink);
  if (!done) return std::unexpected(std::move(done.error()));
  // The explicit move is needed because a member of a local is not moved implicitly. On failure
  // the text collected so far is dropped with the sink.
  return std::move(sink.text);
}

}  // namespace plyx
