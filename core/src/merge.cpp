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

class Merger {
 public:
  Merger(MergeOptions options, OriginLog* log) : options_(options), log_(log) {}

  // The members of `from` into `into`; `from` is consumed, its members
  // moving out one by one.
  std::expected<void, MergeError> members(Map& into, Map& from) {
    Mark* into_marks = log_ != nullptr ? TreeAccess::marks(into) : nullptr;
    const Mark* from_marks = log_ != nullptr ? TreeAccess::marks(from) : nullptr;
    auto incoming = entries(from);
    for (std::size_t i = 0; i < incoming.size(); ++i) {
      Map::Entry& entry = incoming[i];
      Mark mark = from_marks != nullptr ? from_marks[i] : Mark{};
      Value* existing = TreeAccess::find_key(into, entry.key);
      if (existing == nullptr) {
        if (log_ != nullptr) {
          TreeAccess::append_unique(into, std::move(entry.key), std::move(entry.value), mark);
        } else {
          TreeAccess::append_unique(into, std::move(entry.key), std::move(entry.value));
        }
        continue;
      }
      Mark* slot = into_marks != nullptr ? &into_marks[TreeAccess::index_of(into, existing)] : nullptr;
      path_.push_back(entry.key.str());
      auto merged = one(*existing, slot, std::move(entry.value), mark);
      if (!merged) return merged;
      path_.pop_back();
    }
    return {};
  }

 private:
  // `src` (written at `mark`) over `dst` (whose mark is at `slot`): objects
  // merge, and the object keeps where it was first written; anything else
  // replaces, and the new mark leads. Either way the other mark goes first in
  // the history.
  std::expected<void, MergeError> one(Value& dst, Mark* slot, Value src, const Mark& mark) {
    if (!options_.shallow && dst.is_object() && src.is_object()) {
      if (slot != nullptr) *slot = log_->merge(*slot, mark, src);
      return members(dst.unchecked_object(), src.unchecked_object());
    }
    if (options_.strict && dst.kind() != src.kind()) {
      return std::unexpected(MergeError{path_, kind_name(dst), kind_name(src)});
    }
    if (slot != nullptr) *slot = log_->replace(mark, *slot, dst);
    dst = std::move(src);
    return {};
  }

  MergeOptions options_;
  OriginLog* log_;
  std::vector<std::string> path_;  // keys down to the member being merged
};

}  // namespace

std::expected<Value, MergeError> merge_layers(std::vector<Value> layers, MergeOptions options, Arena& arena) {
  Value document = arena.object();
  Merger merger(options, arena.origins());
  for (Value& layer : layers) {
    auto merged = merger.members(document.unchecked_object(), layer.unchecked_object());
    if (!merged) return std::unexpected(std::move(merged.error()));
  }
  return document;
}

}  // namespace plyx
