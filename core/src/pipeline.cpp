#include "plyx/pipeline.hpp"

#include <utility>

#include "document.hpp"
#include "format.hpp"
#include "interp/interp.hpp"
#include "load.hpp"
#include "toml/toml.hpp"
#include "merge.hpp"
#include "origin.hpp"
#include "hints.hpp"
#include "set.hpp"

namespace plyx {

namespace {

// Formats in the order the sources first bring them.
std::vector<Format> distinct_formats(const std::vector<Layer>& layers) {
  std::vector<Format> distinct;
  for (const Layer& layer : layers) {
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

Format other(Format f) { return f == Format::Json ? Format::Toml : Format::Json; }

}  // namespace

Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::optional<Error> Document::sources_changed() const { return arena_->damage(); }

BuildResult build(const Request& request, const Env& env) {
  Document document = DocumentAccess::make();
  Arena& arena = DocumentAccess::arena(document);
  if (request.track_origins) arena.keep_origins();
  Facts facts = Facts::none();

  // A bad override fails before any source is opened; the layers are built
  // after the sources, so that they come after them among the layers.
  std::vector<std::vector<std::string>> set_keys;
  set_keys.reserve(request.set.size());
  for (const PathLeaf& leaf : request.set) {
    auto keys = override_keys(leaf.path);
    if (!keys) return std::unexpected(attach_hint(keys.error().to_error()));
    set_keys.push_back(std::move(*keys));
  }

  auto loaded = load_layers(request.layers, arena, LoadOptions{request.stdin_fd, request.map_files});
  if (!loaded) return std::unexpected(attach_hint(std::move(loaded.error())));

  std::vector<Format> distinct = distinct_formats(*loaded);
  std::optional<Format> format = request.output.format;
  if (!format) {
    if (distinct.size() == 2 && request.formats_must_agree) {
      return std::unexpected(mixed_formats(distinct[0], distinct[1]));
    }
    if (distinct.size() < 2) format = distinct.empty() ? Format::Json : distinct[0];
  }
  DocumentAccess::set_format(document, format, distinct.empty() ? Format::Json : distinct[0]);

  std::vector<Value> layers;
  layers.reserve(loaded->size() + set_keys.size());
  for (Layer& layer : *loaded) {
    facts |= layer.facts;
    layers.push_back(std::move(layer.value));
  }
  OriginLog* log = arena.origins();
  for (std::size_t i = 0; i < request.set.size(); ++i) {
    const PathLeaf& leaf = request.set[i];
    std::uint32_t index = Mark::kNone;
    std::uint32_t base = 0;
    if (log != nullptr) {
      std::string text = override_text(leaf);
      base = static_cast<std::uint32_t>(text.size() - leaf.value.size());
      std::string_view kept = arena.keep_text(text);
      index = log->add_layer(LayerInfo{LayerInfo::Kind::Set, std::move(text), i}, kept);
    }
    Facts value_facts;
    Value value = json_or_string(leaf.value, arena, &value_facts, index, base);
    facts |= value_facts;
    layers.push_back(set_layer(set_keys[i], std::move(value), arena, index));
  }
  if (log != nullptr && !log->layers.empty()) log->root = Mark{0, 0, 0, 0};
  auto merged = merge_layers(std::move(layers), request.merge, arena);
  if (!merged) return std::unexpected(attach_hint(std::move(merged.error())));
  Value root = std::move(*merged);

  if (request.interpolate) {
    Facts env_facts;
    auto resolved = interp::interpolate(root, env, arena, &env_facts);
    if (!resolved) return std::unexpected(attach_hint(resolved.error().to_error()));
    root = std::move(*resolved);
    facts |= env_facts;
  }
  DocumentAccess::root(document) = std::move(root);
  DocumentAccess::set_facts(document, facts);
  return document;
}

namespace {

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
    if (arena.origins() == nullptr) {
      return std::unexpected(Error("the document was built without origins: set Request::track_origins"));
    }
    annotation = annotate(*arena.origins(), label);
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

std::expected<void, Error> run(const Request& request, const Env& env, Sink& sink) {
  auto document = build(request, env);
  if (!document) return std::unexpected(std::move(document.error()));
  return write(*document, request.output, sink);
}

std::expected<std::string, Error> run_to_string(const Request& request, const Env& env) {
  StringSink sink;
  auto done = run(request, env, sink);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(sink.text);
}

}  // namespace plyx
