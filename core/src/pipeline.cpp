#include "plyx/pipeline.hpp"

#include <utility>

#include "document.hpp"
#include "format.hpp"
#include "interp/interp.hpp"
#include "load.hpp"
#include "merge.hpp"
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
  Facts facts = Facts::none();

  std::vector<Value> set_layers;
  set_layers.reserve(request.set.size());
  for (const PathLeaf& leaf : request.set) {
    Facts value_facts;
    auto layer = set_layer(leaf.path, json_or_string(leaf.value, arena, &value_facts), arena);
    if (!layer) return std::unexpected(attach_hint(layer.error().to_error()));
    facts |= value_facts;
    set_layers.push_back(std::move(*layer));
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
  layers.reserve(loaded->size() + set_layers.size());
  for (Layer& layer : *loaded) {
    facts |= layer.facts;
    layers.push_back(std::move(layer.value));
  }
  for (Value& layer : set_layers) layers.push_back(std::move(layer));
  auto merged = merge_layers(std::move(layers), request.merge, arena);
  if (!merged) return std::unexpected(attach_hint(merged.error().to_error()));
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

std::expected<void, Error> write(const Document& document, const Output& output, Sink& sink) {
  std::optional<Format> format = output.format ? output.format : document.format();
  if (!format) {
    Format first = DocumentAccess::first_format(document);
    return std::unexpected(mixed_formats(first, other(first)));
  }
  auto done = emit(document.root(), *format, output.pretty, output.null_as, sink, DocumentAccess::facts(document),
                   &DocumentAccess::arena(document));
  if (!done) return std::unexpected(attach_hint(std::move(done.error())));
  return {};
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
