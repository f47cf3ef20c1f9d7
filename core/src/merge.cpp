#include "merge.hpp"

#include "path.hpp"
#include "tree.hpp"

namespace plyx {

std::string MergeError::message() const {
  std::string joined;
  for (const std::string& key : path) append_key(joined, key);
  if (path.empty()) joined = "<root>";
  return "type conflict at `" + joined + "`: " + expected + " would be replaced by " + found;
}

Error MergeError::to_error() const { return Error(ErrorKind::TypeConflict, message()); }

namespace {

std::expected<void, MergeError> replace_at(Value& dst, Value src, bool strict,
                                           const std::vector<std::string>& path) {
  if (strict && dst.kind() != src.kind()) {
    return std::unexpected(MergeError{path, kind_name(dst), kind_name(src)});
  }
  dst = std::move(src);
  return {};
}

}  // namespace

std::expected<void, MergeError> merge_at(Value& dst, Value src, MergeOptions options,
                                         std::vector<std::string>& path) {
  if (!dst.is_object() || !src.is_object()) {
    return replace_at(dst, std::move(src), options.strict, path);
  }
  Map& into = dst.unchecked_object();
  // `src` is consumed: its members move out one by one.
  for (Map::Entry& entry : entries(src.unchecked_object())) {
    Value* existing = TreeAccess::find_key(into, entry.key);
    if (existing == nullptr) {
      TreeAccess::append_unique(into, std::move(entry.key), std::move(entry.value));
      continue;
    }
    path.push_back(entry.key.str());
    auto merged = options.shallow
                      ? replace_at(*existing, std::move(entry.value), options.strict, path)
                      : merge_at(*existing, std::move(entry.value), options, path);
    if (!merged) return merged;
    path.pop_back();
  }
  return {};
}

std::expected<Value, MergeError> merge_layers(std::vector<Value> layers, MergeOptions options, Arena& arena) {
  Value document = arena.object();
  std::vector<std::string> path;
  for (Value& layer : layers) {
    auto merged = merge_at(document, std::move(layer), options, path);
    if (!merged) return std::unexpected(std::move(merged.error()));
  }
  return document;
}

}  // namespace plyx
