/*
 * Compiles a JSON Schema into a graph of nodes for validation. The two entry points at the end
 * hand a document to the compiler, which first scans it for identifiers and anchors, then makes a
 * node per schema, resolving references as it meets them and reading further documents on demand.
 * Nodes reached by reference are queued and filled from a loop; dynamic anchors and the search for
 * endless loops follow once the graph is there. The first error recorded is the one returned, and
 * the lookup tables are keyed by URI or by the address of a schema value, so documents must stay
 * where they are.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "tree/document.hpp"
#include "format.hpp"
#include "origins/origin.hpp"
#include "tree/members.hpp"
#include "check/schema/compiled.hpp"
#include "check/schema/meta.hpp"
#include "plyx/env.hpp"
#include "plyx/hints.hpp"
#include "report/hints.hpp"
#include "plyx/schema.hpp"
#include "check/schema/uri.hpp"

namespace plyx::schema {

namespace {

// A document schemas are read from: its name in messages and its origins.
struct Source {
  std::string name;
  // Null when origins were not tracked, as for a bundled document or a value compiled directly;
  // places then carry the name alone.
  const OriginLog* log = nullptr;
  // Set whenever `log` is, since place() uses it on the strength of `log` without a test of its
  // own.
  std::unique_ptr<PlaceFinder> places;
};

// A schema value and what it is read with.
struct Target {
  // Points into a document or value held by the compiled schema. Its address is the schema's
  // identity in bases_ and nodes_.
  const Value* json = nullptr;
  Mark mark;
  Source* source = nullptr;
  std::string base;
  Dialect dialect = Dialect::Draft2020;
};

std::optional<Dialect> dialect_of_uri(std::string_view uri) {
  // One trailing `#` is dropped, so a URI with an empty fragment matches the same entry as one
  // without. The three older drafts are known under both schemes, the two newer ones under https
  // alone.
  if (uri.ends_with('#')) uri.remove_suffix(1);
  if (uri == "http://json-schema.org/draft-04/schema" || uri == "https://json-schema.org/draft-04/schema") {
    return Dialect::Draft4;
  }
  if (uri == "http://json-schema.org/draft-06/schema" || uri == "https://json-schema.org/draft-06/schema") {
    return Dialect::Draft6;
  }
  if (uri == "http://json-schema.org/draft-07/schema" || uri == "https://json-schema.org/draft-07/schema") {
    return Dialect::Draft7;
  }
  if (uri == "https://json-schema.org/draft/2019-09/schema") return Dialect::Draft2019;
  if (uri == "https://json-schema.org/draft/2020-12/schema") return Dialect::Draft2020;
  return std::nullopt;
}

// Depends on Dialect listing its values from oldest to newest.
bool at_least(Dialect d, Dialect since) { return static_cast<int>(d) >= static_cast<int>(since); }

// The vocabularies a meta-schema's `$vocabulary` may leave out; the others
// (core, meta-data, content, format as an annotation) are always there.
enum Vocabulary : std::uint8_t { kValidation = 1, kApplicator = 2, kUnevaluated = 4, kFormatAssertion = 8 };
// Asserting formats is left out: without a meta-schema that lists it, or the option for it,
// `format` is only noted.
constexpr std::uint8_t kUsualVocabularies = kValidation | kApplicator | kUnevaluated;

// The vocabulary of `keyword` among those, 0 for the rest.
std::uint8_t vocabulary_of(std::string_view keyword, Dialect dialect) {
  static constexpr std::string_view kValidationWords[] = {
      "type",     "enum",     "const",     "multipleOf", "maximum",       "exclusiveMaximum", "minimum",
      "exclusiveMinimum",     "maxLength", "minLength",  "pattern",       "maxItems",         "minItems",
      "uniqueItems",          "maxContains", "minContains", "maxProperties", "minProperties", "required",
      "dependentRequired"};
  static constexpr std::string_view kApplicatorWords[] = {
      "prefixItems", "items",          "additionalItems", "contains", "additionalProperties", "properties",
      "patternProperties", "dependentSchemas", "propertyNames", "if", "then", "else", "allOf", "anyOf",
      "oneOf",       "not"};
  // 2019-09 has these two keywords in its applicator vocabulary; 2020-12 gave them one of their
  // own.
  if (keyword == "unevaluatedItems" || keyword == "unevaluatedProperties") {
    return dialect == Dialect::Draft2020 ? kUnevaluated : kApplicator;
  }
  if (std::ranges::find(kValidationWords, keyword) != std::end(kValidationWords)) return kValidation;
  if (std::ranges::find(kApplicatorWords, keyword) != std::end(kApplicatorWords)) return kApplicator;
  // Zero means the keyword cannot be switched off: Keywords::find drops a keyword only for a
  // vocabulary bit that is missing.
  return 0;
}

// The vocabularies whose keywords the schemas of the meta-schema `meta`
// (of `dialect`) assert, by its `$vocabulary`; else a vocabulary it requires
// that plyx does not know.
std::expected<std::uint8_t, std::string> vocabularies_of(const Value& meta, Dialect dialect) {
  const Map* m = meta.if_object();
  // `$vocabulary` counts from 2019-09 on; for an older dialect, or when it is absent or no object,
  // the usual set applies.
  const Value* listed = m != nullptr && at_least(dialect, Dialect::Draft2019) ? m->find("$vocabulary") : nullptr;
  if (listed == nullptr || !listed->is_object()) return kUsualVocabularies;
  std::string_view prefix = dialect == Dialect::Draft2019 ? "https://json-schema.org/draft/2019-09/vocab/"
                                                          : "https://json-schema.org/draft/2020-12/vocab/";
  static constexpr std::pair<std::string_view, std::uint8_t> kKnown[] = {
      {"core", 0},          {"applicator", kApplicator}, {"validation", kValidation}, {"meta-data", 0},
      {"content", 0},       {"format", 0},               {"format-annotation", 0},
      {"unevaluated", kUnevaluated}, {"format-assertion", kFormatAssertion}};
  // Starts from nothing, so the list replaces the usual set and does not add to it. A 2020-12
  // meta-schema listing just core and validation yields kValidation, and `properties` is then
  // ignored in its schemas.
  std::uint8_t on = 0;
  for (const auto& member : listed->unchecked_object()) {
    std::string_view uri = member.key;
    bool required = member.value.is_bool() && member.value.unchecked_bool();
    const std::pair<std::string_view, std::uint8_t>* known = nullptr;
    if (uri.starts_with(prefix)) {
      std::string_view name = uri.substr(prefix.size());
      bool only_2020 = name == "unevaluated" || name == "format-assertion" || name == "format-annotation";
      bool only_2019 = name == "format";
      // A name counts only in the dialect that has it: `unevaluated` under the 2019-09 prefix
      // stays unknown, which is an error if it is required and is skipped if not.
      if (!(only_2020 && dialect != Dialect::Draft2020) && !(only_2019 && dialect != Dialect::Draft2019)) {
        auto found = std::ranges::find(kKnown, name, &std::pair<std::string_view, std::uint8_t>::first);
        if (found != std::end(kKnown)) known = found;
      }
    }
    if (known == nullptr) {
      if (required) return std::unexpected(std::string(uri));
      continue;
    }
    // A known vocabulary is switched on whether its value is true or false; the flag matters only
    // for unknown ones.
    on |= known->second;
  }
  return on;
}

const char* kind_words(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Number: return "a number";
    case Kind::String:
    case Kind::Datetime: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "a value";
}

// The keywords whose values are schemas, by dialect: one schema, an array of
// schemas, or an object of them.
enum class Holds { One, Many, Named, OneOrMany, NamedOrList };

struct Applicator {
  std::string_view name;
  Holds holds;
  // Both ends of the range are inclusive.
  Dialect since;
  Dialect until;
};

// scan() finds subschemas through this table, while Keywords::read names its keywords itself. A
// keyword holding schemas has to be in both: without a row here, the identifiers and anchors
// inside it would not be registered. `items` has two rows, since it no longer takes an array in
// 2020-12.
constexpr Applicator kApplicators[] = {
    {"additionalProperties", Holds::One, Dialect::Draft4, Dialect::Draft2020},
    {"not", Holds::One, Dialect::Draft4, Dialect::Draft2020},
    {"contains", Holds::One, Dialect::Draft6, Dialect::Draft2020},
    {"propertyNames", Holds::One, Dialect::Draft6, Dialect::Draft2020},
    {"if", Holds::One, Dialect::Draft7, Dialect::Draft2020},
    {"then", Holds::One, Dialect::Draft7, Dialect::Draft2020},
    {"else", Holds::One, Dialect::Draft7, Dialect::Draft2020},
    {"unevaluatedItems", Holds::One, Dialect::Draft2019, Dialect::Draft2020},
    {"unevaluatedProperties", Holds::One, Dialect::Draft2019, Dialect::Draft2020},
    {"additionalItems", Holds::One, Dialect::Draft4, Dialect::Draft2019},
    {"items", Holds::OneOrMany, Dialect::Draft4, Dialect::Draft2019},
    {"items", Holds::One, Dialect::Draft2020, Dialect::Draft2020},
    {"prefixItems", Holds::Many, Dialect::Draft2020, Dialect::Draft2020},
    {"allOf", Holds::Many, Dialect::Draft4, Dialect::Draft2020},
    {"anyOf", Holds::Many, Dialect::Draft4, Dialect::Draft2020},
    {"oneOf", Holds::Many, Dialect::Draft4, Dialect::Draft2020},
    {"properties", Holds::Named, Dialect::Draft4, Dialect::Draft2020},
    {"patternProperties", Holds::Named, Dialect::Draft4, Dialect::Draft2020},
    {"definitions", Holds::Named, Dialect::Draft4, Dialect::Draft2020},
    {"$defs", Holds::Named, Dialect::Draft2019, Dialect::Draft2020},
    {"dependentSchemas", Holds::Named, Dialect::Draft2019, Dialect::Draft2020},
    {"dependencies", Holds::NamedOrList, Dialect::Draft4, Dialect::Draft2020},
};

bool is_schema(const Value& v) { return v.is_object() || v.is_bool(); }

// The members of a schema object, asked for by keyword: a schema has a few
// of the fifty keywords asked for, so a sketch of its keys answers most
// questions without a search.
class Keys {
 public:
  explicit Keys(const Map& m) : m_(m) {
    for (const auto& member : m) sketch_ |= bit(member.key);
  }
  // A clear bit proves the key absent. A set bit may come from another key, so the map still has
  // to be searched.
  const Value* find(std::string_view key) const { return (sketch_ & bit(key)) != 0 ? m_.find(key) : nullptr; }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

 private:
  static std::uint64_t bit(std::string_view key) {
    // Mixes the length, the last byte and the middle byte into one of 64 bits. For `type` that is
    // 4 * 7 + 101 * 3 + 112 = 443, and 443 & 63 gives bit 59; `not` gives 480 and bit 32.
    std::size_t h = key.size() * 7 + (key.empty() ? 0 : static_cast<unsigned char>(key.back()) * 3 +
                                                             static_cast<unsigned char>(key[key.size() / 2]));
    return std::uint64_t{1} << (h & 63);
  }
  const Map& m_;
  std::uint64_t sketch_ = 0;
};

class Compiler {
 public:
  Compiler(const SchemaOptions& options, Schema::Compiled& out) : options_(options), out_(out) {}

  std::expected<const Node*, Error> root(const Value& json, Mark mark, Source* source, std::string base) {
    std::uint8_t vocabularies = kUsualVocabularies;
    // A schema that declares no dialect is read as 2020-12.
    auto dialect = declared_dialect(json, Dialect::Draft2020, source, vocabularies);
    if (!dialect) return std::unexpected(std::move(dialect.error()));
    // The scan runs over the whole document before any node is made, so a reference can name an
    // anchor or `$id` that comes later in it.
    scan(json, mark, source, base, *dialect, true, vocabularies);
    if (error_) return std::unexpected(std::move(*error_));
    const Node* node = node_for(Target{&json, mark, source, base, *dialect});
    // The steps from here build on each other: the queue is emptied so that references have filled
    // targets, finish() adds the nodes of dynamic anchors, and only then can find_loop() see every
    // edge. find_leaf() runs last, on nodes that no longer change.
    fill_referenced();
    finish();
    if (error_) return std::unexpected(std::move(*error_));
    if (auto loop = find_loop()) return std::unexpected(std::move(*loop));
    for (Node& n : out_.nodes) n.find_leaf();
    return node;
  }

 private:
  // ---- places -----------------------------------------------------------

  Location place(Source* source, const Mark& mark) {
    Location at{source->name, 0, 0};
    if (source->log != nullptr && mark.layer != Mark::kNone) {
      Place p = source->places->find(mark);
      at.line = p.line;
      at.column = p.column;
    }
    return at;
  }

  static std::string where_text(const Location& at) {
    if (at.line == 0) return at.source;
    return at.source + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
  }

  void fail(const Location& at, std::string message) {
    // The first error stays, since later ones are often its consequences. Recording one does not
    // stop the caller, which has to return or test error_ itself.
    if (error_) return;
    error_ = Error(where_text(at) + ": " + message).at(at);
  }
  void fail(Error error) {
    if (!error_) error_ = std::move(error);
  }

  // ---- dialects and the registry ------------------------------------------

  // The dialect `json` declares, else `inherited`; `vocabularies` becomes
  // those its meta-schema has it assert when it declares one.
  std::expected<Dialect, Error> declared_dialect(const Value& json, Dialect inherited, Source* source,
                                                 std::uint8_t& vocabularies) {
    const Map* m = json.if_object();
    const Value* declared = m != nullptr ? m->find("$schema") : nullptr;
    // With no `$schema`, `vocabularies` is left as the caller set it, so a subschema keeps those
    // of the resource around it.
    if (declared == nullptr) return inherited;
    Location at = place(source, member_mark(*m, declared));
    if (!declared->is_string()) return std::unexpected(Error(where_text(at) + ": `$schema` must be a string").at(at));
    std::string_view uri = declared->unchecked_string();
    if (auto known = dialect_of_uri(uri)) {
      vocabularies = kUsualVocabularies;
      return *known;
    }
    // A meta-schema of its own: its dialect is the one it is written in. A
    // document is read once, so meta-schemas that declare each other end.
    {
      auto [whole, fragment] = split_fragment(uri);
      (void)fragment;
      std::string key(whole);
      // The result is not needed, because the lookup that follows shows whether the meta-schema
      // arrived. load() notes the URI before it reads, so a meta-schema that declares itself is
      // not loaded again: it finds no resource yet and ends at the unknown-dialect error.
      if (!documents_.contains(key)) (void)load(key, at);
      if (auto found = resources_.find(key); found != resources_.end()) {
        auto listed = vocabularies_of(*found->second.json, found->second.dialect);
        if (!listed) {
          return std::unexpected(Error(where_text(at) + ": the meta-schema `" + key + "` requires the vocabulary `" +
                                       listed.error() + "`, which plyx does not know")
                                     .at(at));
        }
        vocabularies = *listed;
        return found->second.dialect;
      }
    }
    return std::unexpected(
        Error(where_text(at) + ": unknown dialect `" + std::string(uri) +
              "`; known: draft-04, draft-06, draft-07, 2019-09 and 2020-12 (by their meta-schema URIs)")
            .at(at));
  }

  static Mark member_mark(const Map& map, const Value* member) {
    // `member` must point at a value inside `map`, as its mark is found by its position there. A
    // map without marks gives an empty mark, which place() turns into a bare name.
    const Mark* marks = TreeAccess::marks(map);
    return marks != nullptr ? marks[TreeAccess::index_of(map, member)] : Mark{};
  }

  // Records the identifiers of `json` and of every subschema in it.
  // `vocabularies`: those the schemas of `base` assert, as declared_dialect
  // gives them; kept for every resource scanned.
  void scan(const Value& json, Mark mark, Source* source, std::string base, Dialect dialect, bool is_root,
            std::uint8_t vocabularies) {
    const Map* m = json.if_object();
    if (m == nullptr) {
      // A boolean schema has no identifiers, but its base is still recorded for references that
      // land on it.
      bases_[&json] = {base, dialect};
      return;
    }
    Keys keys(*m);
    // Before 2019-09 the siblings of `$ref` do not count, and that includes an `$id` beside it.
    bool ref_only = !at_least(dialect, Dialect::Draft2019) && keys.contains("$ref");
    const Value* id = ref_only ? nullptr : keys.find(dialect == Dialect::Draft4 ? "id" : "$id");
    if (id != nullptr && id->is_string()) {
      // An embedded resource may declare a dialect of its own.
      auto declared = declared_dialect(json, dialect, source, vocabularies);
      if (declared) dialect = *declared;
    }
    if (id != nullptr && id->is_string()) {
      std::string_view text = id->unchecked_string();
      // In the older dialects an identifier that is only a fragment names an anchor and leaves the
      // base as it was.
      if (!at_least(dialect, Dialect::Draft2019) && text.starts_with('#')) {
        anchors_[resolve_uri(base, text)] = Target{&json, mark, source, base, dialect};
      } else {
        // Any other identifier starts a new resource and becomes the base for everything below it.
        // With base `dir/a.json`, the id `b.json#x` resolves to `dir/b.json#x`: the resource is
        // entered as `dir/b.json`, and before 2019-09 the full text is an anchor as well.
        std::string full = resolve_uri(base, text);
        auto [whole, fragment] = split_fragment(full);
        base = std::string(whole);
        resources_[base] = Target{&json, mark, source, base, dialect};
        if (!fragment.empty() && !at_least(dialect, Dialect::Draft2019)) {
          anchors_[full] = Target{&json, mark, source, base, dialect};
        }
      }
    }
    // A document without an `$id` is known by the URI it was given.
    if (is_root && !resources_.contains(base)) resources_[base] = Target{&json, mark, source, base, dialect};
    vocabularies_.try_emplace(base, vocabularies);
    if (at_least(dialect, Dialect::Draft2019)) {
      if (const Value* anchor = keys.find("$anchor"); anchor != nullptr && anchor->is_string()) {
        anchors_[base + "#" + std::string(anchor->unchecked_string())] = Target{&json, mark, source, base, dialect};
      }
    }
    if (dialect == Dialect::Draft2020) {
      if (const Value* anchor = keys.find("$dynamicAnchor"); anchor != nullptr && anchor->is_string()) {
        std::string key = base + "#" + std::string(anchor->unchecked_string());
        // A dynamic anchor also serves ordinary references. try_emplace leaves an `$anchor` of the
        // same name in place, while the table of dynamic anchors keeps its own entry.
        anchors_.try_emplace(key, Target{&json, mark, source, base, dialect});
        dynamic_anchors_[key] = Target{&json, mark, source, base, dialect};
      }
    }
    // Entered by address, so that a JSON pointer ending deep inside a document still finds the
    // base and dialect in force there.
    bases_[&json] = {base, dialect};
    for (const Applicator& a : kApplicators) {
      if (!at_least(dialect, a.since) || static_cast<int>(dialect) > static_cast<int>(a.until)) continue;
      const Value* v = keys.find(a.name);
      if (v == nullptr) continue;
      Mark at = member_mark(*m, v);
      each_subschema(*v, at, a.holds, [&](const Value& sub, Mark sub_mark) {
        // The base, dialect and vocabularies are passed by value: what an embedded resource
        // changes reaches its own subschemas but not its siblings.
        scan(sub, sub_mark, source, base, dialect, false, vocabularies);
      });
    }
  }

  template <class F>
  static void each_subschema(const Value& v, Mark mark, Holds holds, F&& f) {
    auto many = [&](const Value& list) {
      const Array& a = list.unchecked_array();
      const Mark* marks = TreeAccess::marks(a);
      // Elements go to `f` without a check of their kind; scan() copes with any value, and
      // Keywords::many reports the wrong ones later.
      for (std::size_t i = 0; i < a.size(); ++i) f(a[i], marks != nullptr ? marks[i] : Mark{});
    };
    switch (holds) {
      case Holds::One:
        if (is_schema(v)) f(v, mark);
        break;
      case Holds::Many:
        if (v.is_array()) many(v);
        break;
      case Holds::OneOrMany:
        if (is_schema(v)) f(v, mark);
        if (v.is_array()) many(v);
        break;
      // Both forms are walked alike: in `dependencies` the arrays of names fail the is_schema test
      // and are passed over.
      case Holds::Named:
      case Holds::NamedOrList:
        if (const Map* m = v.if_object()) {
          const Mark* marks = TreeAccess::marks(*m);
          auto members = entries(*m);
          for (std::size_t i = 0; i < members.size(); ++i) {
            if (is_schema(members[i].value)) f(members[i].value, marks != nullptr ? marks[i] : Mark{});
          }
        }
        break;
    }
  }

  // Reads the document at `uri` (no fragment) from the bundle, a map or a
  // file beside the schema; false when there is none or it fails (error_
  // then says why, if it was found but broken).
  // `written`: the reference as the schema gives it, for messages. A file
  // outside the folder that reaches it (the schema's, or a map's) is
  // refused: a schema cannot read any file it names.
  bool load(const std::string& uri, const Location& at, Dialect inherited = Dialect::Draft2020,
            std::string_view written = {}) {
    // True means that the URI was tried before, not that it was read. resolve() therefore looks in
    // resources_ again afterwards.
    if (documents_.contains(uri)) return true;
    documents_.insert(uri);
    std::optional<std::string> path;
    std::string name;
    // A bundled document comes before any map, and a map before the schema's own folder.
    std::optional<std::string_view> bundled = bundled_document(uri);
    if (!bundled) {
      std::size_t best = 0;
      std::string folder;
      std::string within;  // the folder, in words
      for (const auto& [prefix, dir] : options_.maps) {
        // The longest matching prefix wins. With maps for `x/` and `x/a/`, the URI `x/a/b.json`
        // goes to the second, and the remaining `b.json` is decoded and appended to its folder.
        if (uri.starts_with(prefix) && prefix.size() >= best && !prefix.empty()) {
          best = prefix.size();
          folder = dir.empty() || dir.ends_with('/') ? dir : dir + "/";
          path = folder + percent_decoded(std::string_view(uri).substr(prefix.size()));
          within = "the folder mapped to `" + prefix + "`, " + (folder.empty() ? "./" : folder);
        }
      }
      if (!path && is_file_uri(uri) && files_allowed_) {
        folder = root_dir_;
        path = file_path(uri);
        within = "the schema's folder, " + (root_shown_dir_.empty() ? std::string("./") : root_shown_dir_);
      }
      if (!path) return false;
      // The check comes before anything is opened, and after percent-decoding, so it sees the path
      // that would be read.
      if (!inside(folder, *path)) {
        fail(at, "cannot resolve the reference `" + (written.empty() ? uri : std::string(written)) +
                     "`: it leads outside " + within +
                     "; references reach only the files there and in folders below");
        return false;
      }
      name = display_name(*path);
    }
    Request request;
    if (bundled) {
      request.layers.push_back(plyx::Source::in_memory(uri, std::string(*bundled), Format::Json));
    } else {
      request.layers.push_back(plyx::Source::file(*path));
    }
    // Bundled documents are named by their URI alone, so recording their origins would serve
    // nothing.
    request.track_origins = !bundled;
    MapEnv env;
    auto built = build(request, env);
    if (!built) {
      fail(Error::context(where_text(at) + ": cannot read the document of the reference `" + uri + "`",
                          std::move(built.error()))
               .at(at));
      return false;
    }
    auto document = std::make_shared<Document>(std::move(*built));
    // The compiled schema takes a share of the document before it is scanned, because the tables
    // and nodes made from it point into it.
    out_.documents.push_back(document);
    auto source = std::make_unique<Source>();
    source->name = bundled ? uri : name;
    source->log = DocumentAccess::origins(*document);
    if (source->log != nullptr) source->places = std::make_unique<PlaceFinder>(*source->log);
    Mark root_mark = source->log != nullptr ? source->log->root : Mark{};
    std::uint8_t vocabularies = kUsualVocabularies;
    // A document that declares no dialect takes that of the schema referring to it.
    auto dialect = declared_dialect(document->root(), inherited, source.get(), vocabularies);
    if (!dialect) {
      fail(std::move(dialect.error()));
      return false;
    }
    // Known by the URI it was read under, whatever `$id` it gives itself.
    resources_.try_emplace(uri, Target{&document->root(), root_mark, source.get(), uri, *dialect});
    scan(document->root(), root_mark, source.get(), uri, *dialect, true, vocabularies);
    // Moving the pointer leaves the Source where it is, so the raw pointers the scan stored stay
    // valid.
    sources_.push_back(std::move(source));
    return true;
  }

  std::string display_name(const std::string& path) const {
    // With the root folder `/w/s/` shown as `s/`, the path `/w/s/defs/a.json` is named
    // `s/defs/a.json`.
    if (!root_dir_.empty() && path.starts_with(root_dir_)) return root_shown_dir_ + path.substr(root_dir_.size());
    return path;
  }

 public:
  // Relative references of a schema read from a file reach the files beside
  // it; `shown` is how its directory is named in messages.
  void allow_files(std::string absolute_dir, std::string shown_dir) {
    files_allowed_ = true;
    root_dir_ = std::move(absolute_dir);
    root_shown_dir_ = std::move(shown_dir);
  }
  void add_source(std::unique_ptr<Source> source) { sources_.push_back(std::move(source)); }

 private:
  // The value a reference names, from `base`.
  std::optional<Target> resolve(std::string_view reference, const std::string& base, const Location& at,
                                Dialect dialect) {
    // The reference is made absolute and cut at `#`. The part before it picks the resource,
    // loading it if needed; the rest is empty for the whole resource, a JSON pointer when it
    // starts with `/`, and an anchor name otherwise.
    std::string full = resolve_uri(base, reference);
    auto [whole_view, fragment] = split_fragment(full);
    std::string whole(whole_view);
    auto cant = [&](std::string why) {
      fail(at, "cannot resolve the reference `" + std::string(reference) + "`" +
                   (full != reference ? " (" + full + ")" : std::string()) + ": " + why);
      return std::nullopt;
    };
    if (!resources_.contains(whole)) {
      if (!load(whole, at, dialect, reference)) {
        // load() has already said why when it found the document but could not use it; the general
        // message is for one that was not found.
        if (error_) return std::nullopt;
        // Each front end names its own way of mapping, in the help.
        fail(attach_hint(Error(ErrorKind::Plain,
                               where_text(at) + ": cannot resolve the reference `" + std::string(reference) + "`" +
                                   (full != reference ? " (" + full + ")" : std::string()) +
                                   ": nothing is fetched; it must be within the schema, a file beside it, a "
                                   "bundled meta-schema, or mapped to a directory",
                               std::string(reference), kUnresolvedSchemaReference)
                             .at(at)));
        return std::nullopt;
      }
      // Reached when an earlier attempt at the same URI left no resource behind.
      if (!resources_.contains(whole)) return cant("no such document");
    }
    const Target& resource = resources_.at(whole);
    if (!fragment.empty() && fragment[0] != '/') {
      auto found = anchors_.find(whole + "#" + std::string(fragment));
      if (found == anchors_.end()) return cant("no anchor `" + std::string(fragment) + "` there");
      return found->second;
    }
    Target t = resource;
    // Percent escapes are undone over the whole pointer first, and the `~` escapes then within
    // each token.
    std::string pointer = percent_decoded(fragment);
    std::size_t i = 0;
    while (i < pointer.size()) {
      // `i` stands on the slash before a token. For `/$defs/a~1b` the loop takes `$defs`, then
      // `a~1b`, whose key is `a/b`.
      std::size_t next = pointer.find('/', i + 1);
      std::string token = pointer.substr(i + 1, next == std::string::npos ? std::string::npos : next - i - 1);
      i = next == std::string::npos ? pointer.size() : next;
      std::string key;
      for (std::size_t k = 0; k < token.size(); ++k) {
        // Both escapes are undone in a single pass, so `~01` becomes `~1` and is not turned into a
        // slash.
        if (token[k] == '~' && k + 1 < token.size() && (token[k + 1] == '0' || token[k + 1] == '1')) {
          key += token[k + 1] == '0' ? '~' : '/';
          ++k;
        } else {
          key += token[k];
        }
      }
      if (const Map* m = t.json->if_object()) {
        const Value* member = m->find(key);
        if (member == nullptr) return cant("no member `" + key + "` there");
        t.mark = member_mark(*m, member);
        t.json = member;
      } else if (const Array* a = t.json->if_array()) {
        std::size_t index = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
        // The whole token must be a number within the array: `2x` is refused, as is 3 in an array
        // of three.
        if (ec != std::errc() || end != key.data() + key.size() || index >= a->size()) {
          return cant("no element `" + key + "` there");
        }
        const Mark* marks = TreeAccess::marks(*a);
        t.mark = marks != nullptr ? marks[index] : Mark{};
        t.json = &(*a)[index];
      } else {
        return cant("the pointer goes through a " + std::string(kind_name(*t.json)));
      }
      // Applied at each step, so passing into an embedded resource changes the base. A value the
      // scan did not visit, such as one under an unknown keyword, keeps that of the last schema
      // passed.
      if (auto known = bases_.find(t.json); known != bases_.end()) {
        t.base = known->second.first;
        t.dialect = known->second.second;
      }
    }
    return t;
  }

  // ---- nodes ---------------------------------------------------------------

  // The node of the schema at `t`, made the first time. A node reached by a
  // reference is filled `later`, by fill_referenced: a chain of references
  // as long as the schema likes would otherwise be as deep on the stack.
  const Node* node_for(const Target& t, bool later = false) {
    if (auto found = nodes_.find(t.json); found != nodes_.end()) return found->second;
    // Pointers to nodes are kept while more are added, so the container must not move its
    // elements.
    Node& node = out_.nodes.emplace_back();
    // Entered before it is filled: a schema that refers back to itself finds this node and does
    // not recurse.
    nodes_[t.json] = &node;
    if (later) {
      referenced_.emplace_back(&node, t);
      return &node;
    }
    // Counts schemas nested within one another. References do not add to it, because their targets
    // are filled from the queue.
    if (++depth_ > kMaxSchemaDepth) {
      fail(place(t.source, t.mark), "the schema nests deeper than " + std::to_string(kMaxSchemaDepth) + " levels");
    } else if (!error_) {
      fill(node, t);
    }
    --depth_;
    return &node;
  }

  void fill_referenced() {
    while (!referenced_.empty() && !error_) {
      // The entry is taken out before fill() runs, since fill() may append to the queue and move
      // its elements.
      auto [node, target] = std::move(referenced_.back());
      referenced_.pop_back();
      fill(*node, target);
    }
  }

  void fill(Node& node, const Target& t) {
    node.where = place(t.source, t.mark);
    node.dialect = t.dialect;
    if (t.json->is_bool()) {
      node.is_boolean = true;
      node.boolean = t.json->unchecked_bool();
      return;
    }
    const Map* m = t.json->if_object();
    if (m == nullptr) {
      fail(node.where, std::string("a schema must be an object or a boolean, not ") + kind_words(*t.json));
      return;
    }
    std::string base = t.base;
    Dialect dialect = t.dialect;
    // `t` may carry the base of the schema around this one. The scan's entry takes an `$id` of the
    // schema itself into account, so it wins.
    if (auto known = bases_.find(t.json); known != bases_.end()) {
      base = known->second.first;
      dialect = known->second.second;
    }
    node.dialect = dialect;
    node.resource = resource_for(base);
    auto listed = vocabularies_.find(base);
    // `k` refers to the local `base`, which therefore has to last until read() is done.
    Keywords k{*this, node, *m, t, base, dialect, listed != vocabularies_.end() ? listed->second : kUsualVocabularies};
    k.read();
    // Looks at the finished node, so it has to follow read().
    node.note_groups();
  }

  // Reads the keywords of one schema object into its node.
  struct Keywords {
    Compiler& c;
    Node& node;
    const Map& m;
    const Target& t;
    const std::string& base;
    Dialect dialect;
    std::uint8_t vocabularies;
    Keys keys{m};

    // A keyword of a vocabulary the meta-schema leaves out is not there.
    const Value* find(std::string_view name, std::uint16_t& kw) {
      const Value* v = keys.find(name);
      if (v == nullptr) return nullptr;
      if (std::uint8_t vocabulary = vocabulary_of(name, dialect); vocabulary != 0 && !(vocabularies & vocabulary)) {
        return nullptr;
      }
      // Each keyword found gets an index into node.places, by which errors name it and its
      // position. `kw` is untouched when the keyword is absent, so callers that care start it at
      // kNone.
      kw = static_cast<std::uint16_t>(node.places.size());
      node.places.push_back(KeywordPlace{std::string(name), c.place(t.source, member_mark(m, v))});
      return v;
    }
    // The reference lasts only until the next find(), which may grow the vector.
    const Location& at(std::uint16_t kw) const { return node.places[kw].where; }
    void wrong(std::uint16_t kw, std::string_view what) {
      c.fail(at(kw), "`" + node.places[kw].name + "` must be " + std::string(what));
    }
    Mark mark_of(const Value* v) const { return member_mark(m, v); }

    const Node* sub(const Value& v, Mark mark) {
      // The base passed here is the parent's; fill() replaces it if the subschema has its own.
      return c.node_for(Target{&v, mark, t.source, base, dialect});
    }
    const Node* one(std::string_view name, std::uint16_t& kw) {
      const Value* v = find(name, kw);
      if (v == nullptr) return nullptr;
      if (!is_schema(*v)) {
        wrong(kw, "a schema (an object or a boolean)");
        return nullptr;
      }
      return sub(*v, mark_of(v));
    }
    const Node* one(std::string_view name) {
      std::uint16_t kw = Node::kNone;
      return one(name, kw);
    }
    std::vector<const Node*> many(const Value& v, std::uint16_t kw) {
      std::vector<const Node*> out;
      // On a wrong value an error is recorded and the list comes back empty or cut short. Callers
      // may store it as it is, since a compile with an error yields no schema.
      if (!v.is_array() || v.unchecked_array().empty()) {
        wrong(kw, "a non-empty array of schemas");
        return out;
      }
      const Array& a = v.unchecked_array();
      const Mark* marks = TreeAccess::marks(a);
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!is_schema(a[i])) {
          wrong(kw, "an array of schemas");
          return out;
        }
        out.push_back(c.node_for(Target{&a[i], marks != nullptr ? marks[i] : Mark{}, t.source, base, dialect}));
      }
      return out;
    }
    std::vector<const Node*> many(std::string_view name, std::uint16_t& kw) {
      const Value* v = find(name, kw);
      if (v == nullptr) return {};
      return many(*v, kw);
    }
    template <class F>
    void named(std::string_view name, F&& f) {
      std::uint16_t kw = Node::kNone;
      const Value* v = find(name, kw);
      if (v == nullptr) return;
      const Map* members = v->if_object();
      if (members == nullptr) {
        wrong(kw, "an object");
        return;
      }
      const Mark* marks = TreeAccess::marks(*members);
      auto list = entries(*members);
      for (std::size_t i = 0; i < list.size(); ++i) {
        f(list[i].key.view(), list[i].value, marks != nullptr ? marks[i] : Mark{}, kw);
      }
    }
    std::optional<Node::Count> count(std::string_view name) {
      std::uint16_t kw = Node::kNone;
      const Value* v = find(name, kw);
      if (v == nullptr) return std::nullopt;
      if (v->is_number()) {
        if (v->num_form() == NumForm::Int && v->unchecked_int() >= 0) {
          return Node::Count{static_cast<std::uint64_t>(v->unchecked_int()), kw};
        }
        if (v->num_form() == NumForm::UInt) return Node::Count{v->unchecked_uint(), kw};
        double f = v->unchecked_float();
        // A float with no fraction is a count too: 2.0 gives 2, while 2.5 and -1.0 are errors. The
        // limit lies just under 2^64, about 1.845e19, so the cast cannot overflow.
        if (v->num_form() == NumForm::Float && f >= 0 && f == std::floor(f) && f < 1.8e19) {
          return Node::Count{static_cast<std::uint64_t>(f), kw};
        }
      }
      wrong(kw, "a non-negative integer");
      return std::nullopt;
    }
    const Value* number(std::string_view name, std::uint16_t& kw) {
      const Value* v = find(name, kw);
      if (v == nullptr) return nullptr;
      // Infinity and NaN are refused here, so bounds and multiples are finite.
      if (!v->is_number() || (v->num_form() == NumForm::Float && !std::isfinite(v->unchecked_float()))) {
        wrong(kw, "a number");
        return nullptr;
      }
      return v;
    }
    std::vector<std::string> strings(const Value& v, std::uint16_t kw) {
      std::vector<std::string> out;
      if (!v.is_array()) {
        wrong(kw, "an array of strings");
        return out;
      }
      for (const Value& e : v.unchecked_array()) {
        if (!e.is_string()) {
          wrong(kw, "an array of strings");
          return out;
        }
        out.emplace_back(e.unchecked_string());
      }
      return out;
    }
    void reference(std::string_view name, RefKind kind) {
      std::uint16_t kw = Node::kNone;
      const Value* v = find(name, kw);
      if (v == nullptr) return;
      if (!v->is_string()) {
        wrong(kw, "a string");
        return;
      }
      std::string_view text = v->unchecked_string();
      // May read another document, and even so returns nothing once an error has been recorded.
      auto target = c.resolve(text, base, at(kw), dialect);
      if (!target) return;
      Ref ref;
      ref.kind = kind;
      ref.keyword = kw;
      // The target is queued, not filled, which also means its keywords cannot be relied on yet.
      // What follows reads the target's JSON for that reason.
      ref.target = c.node_for(*target, true);
      if (kind == RefKind::Dynamic) {
        auto [whole, fragment] = split_fragment(text);
        (void)whole;
        const Map* tm = target->json->if_object();
        const Value* anchor = tm != nullptr ? tm->find("$dynamicAnchor") : nullptr;
        // The reference is dynamic only if its target carries a `$dynamicAnchor` of the very name
        // written. `#node` landing on a plain `$anchor` called `node` behaves like `$ref`.
        if (!fragment.empty() && fragment[0] != '/' && anchor != nullptr && anchor->is_string() &&
            anchor->unchecked_string() == fragment) {
          ref.dynamic = true;
          ref.anchor = std::string(fragment);
        }
      } else if (kind == RefKind::Recursive) {
        const Map* tm = target->json->if_object();
        const Value* anchor = tm != nullptr ? tm->find("$recursiveAnchor") : nullptr;
        // A `$recursiveRef` needs no name: a `$recursiveAnchor` of true on its target makes it
        // dynamic.
        ref.dynamic = anchor != nullptr && anchor->is_bool() && anchor->unchecked_bool();
      }
      node.refs.push_back(std::move(ref));
    }

    void read() {
      bool draft4 = dialect == Dialect::Draft4;
      bool modern = at_least(dialect, Dialect::Draft2019);
      if (!modern && keys.contains("$ref")) {
        // Before 2019-09, `$ref` stands for the whole schema: its siblings
        // are not looked at.
        reference("$ref", RefKind::Static);
        return;
      }
      reference("$ref", RefKind::Static);
      if (dialect == Dialect::Draft2020) reference("$dynamicRef", RefKind::Dynamic);
      if (dialect == Dialect::Draft2019) reference("$recursiveRef", RefKind::Recursive);
      // A failed reference ends the reading early, as the compile is lost anyway.
      if (c.error_) return;

      if (const Value* v = find("type", node.type_kw)) {
        auto add = [&](const Value& name) {
          static constexpr std::pair<std::string_view, std::uint8_t> kTypes[] = {
              {"null", kNull},     {"boolean", kBoolean}, {"object", kObject}, {"array", kArray},
              {"number", kNumber}, {"string", kString},   {"integer", kInteger}};
          if (name.is_string()) {
            for (const auto& [n, bit] : kTypes) {
              if (n == name.unchecked_string()) {
                // Several names add up as bits, so `["string", "null"]` sets kString and kNull. An
                // unknown name fails the whole keyword.
                node.types |= bit;
                return true;
              }
            }
          }
          return false;
        };
        bool ok = v->is_array() ? std::ranges::all_of(v->unchecked_array(), add) : add(*v);
        if (!ok) wrong(node.type_kw, "a type name or an array of them (null, boolean, object, array, number, string, integer)");
      }
      if (const Value* v = find("enum", node.enum_kw)) {
        if (!v->is_array()) {
          wrong(node.enum_kw, "an array");
        } else {
          for (const Value& e : v->unchecked_array()) node.enum_values.push_back(e);
        }
      }
      if (dialect != Dialect::Draft4) {
        if (const Value* v = find("const", node.const_kw)) node.const_value = *v;
      }
      std::uint16_t kw = Node::kNone;
      if (const Value* v = number("minimum", kw)) {
        bool exclusive = false;
        std::uint16_t ekw = Node::kNone;
        if (draft4) {
          // In draft-04 the exclusive keyword is a flag on the bound. `minimum: 5` with
          // `exclusiveMinimum: true` makes one exclusive bound of 5, and it is blamed on
          // `exclusiveMinimum`.
          if (const Value* e = find("exclusiveMinimum", ekw)) {
            if (!e->is_bool()) wrong(ekw, "a boolean");
            exclusive = e->is_bool() && e->unchecked_bool();
          }
        }
        node.bounds.push_back({*v, false, exclusive, exclusive ? ekw : kw});
      }
      if (const Value* v = number("maximum", kw)) {
        bool exclusive = false;
        std::uint16_t ekw = Node::kNone;
        if (draft4) {
          if (const Value* e = find("exclusiveMaximum", ekw)) {
            if (!e->is_bool()) wrong(ekw, "a boolean");
            exclusive = e->is_bool() && e->unchecked_bool();
          }
        }
        node.bounds.push_back({*v, true, exclusive, exclusive ? ekw : kw});
      }
      // Later dialects give the exclusive keywords numbers of their own, so a schema with both
      // `minimum` and `exclusiveMinimum` has two separate bounds.
      if (!draft4) {
        if (const Value* v = number("exclusiveMinimum", kw)) node.bounds.push_back({*v, false, true, kw});
        if (const Value* v = number("exclusiveMaximum", kw)) node.bounds.push_back({*v, true, true, kw});
      }
      if (const Value* v = number("multipleOf", node.multiple_kw)) {
        // Zero and negative numbers are refused. A number in unsigned form is above the signed
        // range, hence positive.
        bool positive = v->num_form() == NumForm::Float ? v->unchecked_float() > 0
                        : v->num_form() == NumForm::Int ? v->unchecked_int() > 0
                                                        : true;
        if (!positive) {
          wrong(node.multiple_kw, "a number above 0");
        } else {
          node.multiple_of = *v;
        }
      }
      node.min_length = count("minLength");
      node.max_length = count("maxLength");
      node.min_items = count("minItems");
      node.max_items = count("maxItems");
      node.min_properties = count("minProperties");
      node.max_properties = count("maxProperties");
      if (const Value* v = find("uniqueItems", kw)) {
        if (!v->is_bool()) wrong(kw, "a boolean");
        // An index in unique_kw is what switches the check on; `uniqueItems: false` leaves it as
        // it was.
        if (v->is_bool() && v->unchecked_bool()) node.unique_kw = kw;
      }
      if (const Value* v = find("pattern", node.pattern_kw)) {
        if (!v->is_string()) {
          wrong(node.pattern_kw, "a string");
        } else {
          // Compiling patterns here makes a bad one fail with its place in the schema, before any
          // value is validated.
          auto compiled = Pattern::compile(v->unchecked_string());
          node.pattern_text = std::string(v->unchecked_string());
          if (!compiled) {
            c.fail(at(node.pattern_kw), "the pattern `" + node.pattern_text + "` cannot run: " + compiled.error());
          } else {
            node.pattern = std::move(*compiled);
          }
        }
      }
      if (const Value* v = find("format", node.format_kw)) {
        if (v->is_string()) {
          node.format_name = std::string(v->unchecked_string());
          // The name is kept in either case; the check is attached only when the options or the
          // meta-schema's vocabulary ask for it.
          if (c.options_.assert_formats || (vocabularies & kFormatAssertion)) {
            node.format = format_check(node.format_name);
          }
        }
      }
      if (const Value* v = find("required", node.required_kw)) {
        node.required = strings(*v, node.required_kw);
      }
      if (modern) {
        named("dependentRequired", [&](std::string_view key, const Value& v, Mark, std::uint16_t k) {
          // A dependent holds either a list of names or a schema. The null schema marks this form,
          // which find_loop() then leaves out.
          node.dependents.push_back({std::string(key), strings(v, k), nullptr, k});
        });
        named("dependentSchemas", [&](std::string_view key, const Value& v, Mark mark, std::uint16_t k) {
          if (!is_schema(v)) return wrong(k, "an object of schemas");
          node.dependents.push_back({std::string(key), {}, sub(v, mark), k});
        });
      }
      // `dependencies`, which 2019-09 split in two, is still read there as
      // schemas written for the earlier dialects expect.
      {
        named("dependencies", [&](std::string_view key, const Value& v, Mark mark, std::uint16_t k) {
          if (v.is_array()) {
            node.dependents.push_back({std::string(key), strings(v, k), nullptr, k});
          } else if (is_schema(v)) {
            node.dependents.push_back({std::string(key), {}, sub(v, mark), k});
          } else {
            wrong(k, "an object of schemas and arrays of strings");
          }
        });
      }

      // Objects.
      named("properties", [&](std::string_view key, const Value& v, Mark mark, std::uint16_t k) {
        if (!is_schema(v)) return wrong(k, "an object of schemas");
        node.properties.emplace_back(std::string(key), sub(v, mark));
      });
      // Comes after the loop over `properties`, so that the index covers all of them.
      node.index_properties();
      named("patternProperties", [&](std::string_view key, const Value& v, Mark mark, std::uint16_t k) {
        if (!is_schema(v)) return wrong(k, "an object of schemas");
        auto compiled = Pattern::compile(key);
        if (!compiled) {
          c.fail(c.place(t.source, mark), "the pattern `" + std::string(key) + "` cannot run: " + compiled.error());
          return;
        }
        node.pattern_properties.push_back({std::move(*compiled), sub(v, mark)});
      });
      node.additional_properties = one("additionalProperties", node.additional_properties_kw);
      if (dialect != Dialect::Draft4) node.property_names = one("propertyNames", node.property_names_kw);
      if (modern) node.unevaluated_properties = one("unevaluatedProperties", node.unevaluated_properties_kw);

      // Arrays.
      if (dialect == Dialect::Draft2020) {
        std::uint16_t pkw = Node::kNone;
        node.prefix_items = many("prefixItems", pkw);
        node.items = one("items", node.items_kw);
      } else if (const Value* v = find("items", node.items_kw)) {
        // Before 2020-12 an array in `items` gives schemas by position and `additionalItems`
        // covers the rest. Both are stored as `prefixItems` and `items` are in 2020-12, so the
        // node has one shape for every dialect. `additionalItems` is read only beside such an
        // array.
        if (v->is_array()) {
          node.prefix_items = many(*v, node.items_kw);
          if (node.prefix_items.empty() && v->unchecked_array().empty()) c.error_.reset();
          node.items = one("additionalItems", node.items_kw);
        } else if (is_schema(*v)) {
          node.items = sub(*v, mark_of(v));
        } else {
          wrong(node.items_kw, "a schema or an array of schemas");
        }
      }
      if (dialect != Dialect::Draft4) {
        node.contains = one("contains", node.contains_kw);
        // The two limits mean nothing without `contains`, so they are not even read then.
        if (modern && node.contains != nullptr) {
          node.min_contains = count("minContains");
          node.max_contains = count("maxContains");
        }
      }
      if (modern) node.unevaluated_items = one("unevaluatedItems", node.unevaluated_items_kw);

      // Combinations.
      node.all_of = many("allOf", kw);
      node.any_of = many("anyOf", node.any_of_kw);
      node.one_of = many("oneOf", node.one_of_kw);
      node.not_schema = one("not", node.not_kw);
      if (at_least(dialect, Dialect::Draft7)) {
        node.if_schema = one("if");
        // Without an `if`, the other two have no effect and their schemas get no nodes from here.
        if (node.if_schema != nullptr) {
          node.then_schema = one("then");
          node.else_schema = one("else");
        }
      }
    }
  };

  // The resource of the URI `uri`: the dynamic scope holds each resource
  // that validation passes through, whether through its root or not.
  Resource* resource_for(const std::string& uri) {
    if (auto found = made_.find(uri); found != made_.end()) return found->second;
    Resource& resource = out_.resources.emplace_back();
    resource.uri = uri;
    // Nodes hold the pointer, so out_.resources must keep its elements in place as it grows.
    made_[uri] = &resource;
    resources_made_.push_back(&resource);
    return &resource;
  }

  // Gives each resource the nodes of its dynamic anchors; compiling them may
  // read more documents, whose resources then get theirs.
  void finish() {
    std::unordered_set<std::string> compiled_anchors;
    while (!error_) {
      bool more = false;
      for (const auto& [key, target] : dynamic_anchors_) {
        if (compiled_anchors.contains(key)) continue;
        compiled_anchors.insert(key);
        node_for(target);
        fill_referenced();
        more = true;
      }
      if (!more) break;
    }
    // A resource whose root has `$recursiveAnchor: true` is where a
    // `$recursiveRef` may land.
    for (std::size_t i = 0; i < resources_made_.size() && !error_; ++i) {
      Resource* r = resources_made_[i];
      auto root = resources_.find(r->uri);
      if (root == resources_.end() || root->second.dialect != Dialect::Draft2019) continue;
      const Map* m = root->second.json->if_object();
      const Value* anchor = m != nullptr ? m->find("$recursiveAnchor") : nullptr;
      if (anchor != nullptr && anchor->is_bool() && anchor->unchecked_bool()) {
        r->recursive_anchor = true;
        r->root = node_for(root->second);
        fill_referenced();
      }
    }
    for (Resource* r : resources_made_) {
      std::string prefix = r->uri + "#";
      for (const auto& [key, target] : dynamic_anchors_) {
        // For the resource `a.json`, the key `a.json#node` gives the anchor `node`. A key with a
        // further `#` after the prefix is not one of its anchors.
        if (key.starts_with(prefix) && key.find('#', prefix.size()) == std::string::npos) {
          r->dynamic_anchors.emplace_back(key.substr(prefix.size()), nodes_.at(target.json));
        }
      }
    }
  }

  // A loop of references and in-place keywords that comes back to a schema
  // without going into the value would never end.
  std::optional<Error> find_loop() {
    // A depth-first search with an explicit stack, so a long chain of references does not deepen
    // the call stack.
    std::unordered_map<const Node*, int> state;  // 1: on the path, 2: done
    struct Frame {
      const Node* node;
      std::vector<std::pair<const Node*, Location>> next;
      std::size_t i = 0;
    };
    // Only edges that stay on the same value count. `properties`, `items` and the like step into a
    // smaller value, so a tree schema whose children refer to its root is no loop, while an
    // `allOf` that refers to its own schema is one.
    auto edges = [](const Node* n) {
      std::vector<std::pair<const Node*, Location>> out;
      for (const Ref& r : n->refs) out.emplace_back(r.target, n->places[r.keyword].where);
      for (const auto* list : {&n->all_of, &n->any_of, &n->one_of}) {
        for (const Node* s : *list) out.emplace_back(s, s->where);
      }
      for (const Node* s : {n->not_schema, n->if_schema, n->then_schema, n->else_schema}) {
        if (s != nullptr) out.emplace_back(s, s->where);
      }
      for (const Node::Dependent& d : n->dependents) {
        if (d.schema != nullptr) out.emplace_back(d.schema, d.schema->where);
      }
      return out;
    };
    std::vector<const Node*> all;
    for (const Node& n : out_.nodes) all.push_back(&n);
    for (const Node* start : all) {
      if (state[start] != 0) continue;
      std::vector<Frame> stack;
      stack.push_back(Frame{start, edges(start)});
      state[start] = 1;
      while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.i == f.next.size()) {
          state[f.node] = 2;
          stack.pop_back();
          continue;
        }
        // Copied out of the frame, since pushing below may move the stack's elements and leave `f`
        // dangling.
        auto [to, at] = f.next[f.i++];
        int& s = state[to];
        // Meeting a schema still on the path closes a loop. One marked done was reached by another
        // route and cannot lead back here, so it is not entered twice.
        if (s == 1) {
          return Error(where_text(at) +
                       ": the schema refers back to itself without looking into the value, which would never end")
              .at(at);
        }
        if (s == 0) {
          s = 1;
          stack.push_back(Frame{to, edges(to)});
        }
      }
    }
    return std::nullopt;
  }

  const SchemaOptions& options_;
  Schema::Compiled& out_;
  // By URI without a fragment. One schema may be listed twice, under its `$id` and under the URI
  // it was read from.
  std::unordered_map<std::string, Target> resources_;
  // By resource URI, `#` and name.
  std::unordered_map<std::string, Target> anchors_;
  std::unordered_map<std::string, Target> dynamic_anchors_;
  std::unordered_map<const Value*, std::pair<std::string, Dialect>> bases_;
  std::unordered_map<std::string, std::uint8_t> vocabularies_;  // by resource URI
  std::unordered_map<const Value*, const Node*> nodes_;
  // URIs that were tried, failed ones included, so none is read twice.
  std::unordered_set<std::string> documents_;
  std::vector<std::unique_ptr<Source>> sources_;
  std::vector<Resource*> resources_made_;
  // Resources that have at least one schema object turned into a node; resources_ also has those
  // merely scanned.
  std::unordered_map<std::string, Resource*> made_;
  std::optional<Error> error_;
  std::size_t depth_ = 0;
  std::vector<std::pair<Node*, Target>> referenced_;  // made, to be filled
  bool files_allowed_ = false;
  std::string root_dir_;
  std::string root_shown_dir_;
};

}  // namespace

}  // namespace plyx::schema

namespace plyx {

std::expected<Schema, Error> Schema::compile_file(const std::string& path, const SchemaOptions& options) {
  Request request;
  request.layers.push_back(plyx::Source::file(path));
  // Needed below, where the log is used without a null check.
  request.track_origins = true;
  MapEnv env;
  auto built = build(request, env);
  if (!built) return std::unexpected(std::move(built.error()));
  auto compiled = std::make_shared<Compiled>();
  auto document = std::make_shared<Document>(std::move(*built));
  // Keeps the document alive as long as the compiled schema, whose compiler points into it.
  compiled->documents.push_back(document);
  schema::Compiler compiler(options, *compiled);
  std::string uri = schema::file_uri(path);
  std::size_t slash = path.rfind('/');
  // The folder as the caller wrote it, for messages: `dir/` for `dir/s.json` and empty for plain
  // `s.json`. The absolute folder that references are held to is worked out separately.
  std::string shown_dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string absolute = schema::file_path(uri);
  compiler.allow_files(absolute.substr(0, absolute.rfind('/') + 1), shown_dir);
  auto source = std::make_unique<schema::Source>();
  source->name = path;
  source->log = DocumentAccess::origins(*document);
  source->places = std::make_unique<PlaceFinder>(*source->log);
  // Taken before the move; the compiler then owns the Source at the same address.
  schema::Source* raw = source.get();
  compiler.add_source(std::move(source));
  auto root = compiler.root(document->root(), raw->log->root, raw, uri);
  if (!root) return std::unexpected(std::move(root.error()));
  compiled->root = *root;
  return Schema(std::move(compiled));
}

std::expected<Schema, Error> Schema::compile(const Value& schema, const SchemaOptions& options, std::string name,
                                             std::string base_uri) {
  auto compiled = std::make_shared<Compiled>();
  // The schema is copied to the heap, so its address is fixed and the caller's value is free to
  // go.
  compiled->values.push_back(std::make_unique<Value>(schema));
  schema::Compiler compiler(options, *compiled);
  auto source = std::make_unique<schema::Source>();
  source->name = std::move(name);
  schema::Source* raw = source.get();
  compiler.add_source(std::move(source));
  // There is no log and no call to allow_files: errors give the name without a line, and
  // references reach only the schema itself, bundled documents and mapped folders.
  auto root = compiler.root(*compiled->values.back(), Mark{}, raw, std::move(base_uri));
  if (!root) return std::unexpected(std::move(root.error()));
  compiled->root = *root;
  return Schema(std::move(compiled));
}

}  // namespace plyx
