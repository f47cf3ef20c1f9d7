#include "plyx/pipeline.hpp"

#include <algorithm>
#include <utility>

#include "emit.hpp"
#include "plyx/interp/interp.hpp"
#include "plyx/report.hpp"
#include "plyx/set.hpp"

namespace plyx {

namespace {

std::expected<std::vector<Value>, Error> build_set_layers(const std::vector<PathLeaf>& set) {
  std::vector<Value> layers;
  layers.reserve(set.size());
  for (const PathLeaf& leaf : set) {
    auto layer = set_layer(leaf.path, json_or_string(leaf.value));
    if (!layer) return std::unexpected(attach_hint(layer.error().to_error()));
    layers.push_back(std::move(*layer));
  }
  return layers;
}

std::expected<Format, Error> choose_output_format(std::optional<Format> forced,
                                                  const std::vector<Format>& formats) {
  if (forced) return *forced;
  std::vector<Format> distinct;
  for (Format f : formats) {
    if (std::ranges::find(distinct, f) == distinct.end()) distinct.push_back(f);
  }
  if (distinct.empty()) return Format::Json;
  if (distinct.size() == 1) return distinct.front();
  Error mixed(ErrorKind::MixedFormats, "inputs mix " + std::string(format_name(distinct[0])) + " and " +
                                           std::string(format_name(distinct[1])) +
                                           " formats; -f is required to choose the output format");
  return std::unexpected(attach_hint(std::move(mixed)));
}

}  // namespace

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::expected<Document, Error> build(const Request& request, const Env& env) {
  Document document;
  document.storage_ = std::make_unique<Storage>();
  StorageScope scope(*document.storage_);

  auto set_layers = build_set_layers(request.set);
  if (!set_layers) return std::unexpected(std::move(set_layers.error()));

  auto loaded = load_layers(request.layers, request.stdin_fd);
  if (!loaded) return std::unexpected(attach_hint(std::move(loaded.error())));

  auto format = choose_output_format(request.output.format, loaded->formats);
  if (!format) return std::unexpected(std::move(format.error()));
  document.format_ = *format;
  // Only TOML can say inf or nan, and loading knows whether it did; only
  // JSON (layers, --set values and the environment's values) can say null or
  // an integer above the signed range.
  bool any_json = std::ranges::find(loaded->formats, Format::Json) != loaded->formats.end();
  document.may_hold_non_finite_ = loaded->non_finite;
  document.may_hold_null_or_unsigned_ = any_json || !request.set.empty() || request.interpolate;

  std::vector<Value> layers = std::move(loaded->values);
  layers.reserve(layers.size() + set_layers->size());
  std::ranges::move(*set_layers, std::back_inserter(layers));
  set_layers->clear();
  auto merged = merge_layers(std::move(layers), request.merge);
  if (!merged) return std::unexpected(attach_hint(merged.error().to_error()));
  Value root = std::move(*merged);

  if (request.interpolate) {
    auto resolved = interp::interpolate(std::move(root), env);
    if (!resolved) return std::unexpected(attach_hint(resolved.error().to_error()));
    root = std::move(*resolved);
  }
  document.root_ = std::move(root);
  return document;
}

std::expected<void, Error> write(const Document& document, const Output& output, Sink& sink) {
  MayHold may_hold{document.may_hold_non_finite_, document.may_hold_null_or_unsigned_, false};
  auto done = emit(document.root(), output.format.value_or(document.format()), output.pretty,
                   output.null_as, sink, may_hold, document.storage_.get());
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
