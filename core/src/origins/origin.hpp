// Where each value of a document came from, recorded while the document is
// built, when that is asked for.
//
// Every value but the root has a Mark (tree/members.hpp), kept by its container
// beside it: the layer that wrote it and the byte where it starts in that
// layer's text. What a value replaced, and what an interpolated string was
// made from, are kept here, in the document's log, and hang off the mark as
// indices, so a mark stays 16 bytes and a document that was not asked keeps
// none at all. A Builder (builder.hpp) records them as the document is
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/value.hpp"
#include "plyx/origin.hpp"
#include "write/toml.hpp"
#include "tree/members.hpp"

namespace plyx {

// A value that a later one replaced, or (`merged`) a later definition of an
// object merged into it.
struct EarlierRecord {
  Mark mark;  // its own history goes on through mark.earlier
  Kind kind = Kind::Null;
  bool merged = false;
  std::string text;  // short
};

// What an interpolated value owes to references.
struct NoteRecord {
  // Via: copied whole by the reference `body`, written in the string at
  // `from`. Refs: a string made of text and references, each resolved to
  // what `refs` says.
  enum class Kind : std::uint8_t { Via, Refs } kind = Kind::Via;
  std::string body;
  Mark from;
  struct Ref {
    std::string body;
    Mark target;  // where what it resolved to came from
  };
  std::vector<Ref> refs;
  std::uint32_t next = 0;  // 1 + index of another note of the same value; 0: none
};

class OriginLog {
 public:
  std::vector<LayerInfo> layers;
  // Each layer's text, which the document keeps; empty for the environment.
  std::vector<std::string_view> texts;
  std::vector<EarlierRecord> earlier;
  std::vector<NoteRecord> notes;
  Mark root;

  // The mark of a value written at `now` that replaced `replaced`, written
  // at `old`: `now`, with `old` first in its history.
  Mark replace(Mark now, Mark old, const Value& replaced);
  // The mark of an object written at `kept` into which `other`, written at
  // `at`, was merged: `kept`, with `at` first in its history.
  Mark merge(Mark kept, Mark at, const Value& other);
  std::uint32_t add_note(NoteRecord note);
  // The start of each line of a layer's text, indexed the first time it is
  // asked for and kept: a finished document may be asked from several
  // threads at once.
  const std::vector<std::size_t>& line_starts(std::size_t layer) const;
  std::uint32_t add_layer(LayerInfo info, std::string_view text);
  // The layer of the environment variable `name`, added the first time.
  std::uint32_t environment_layer(std::string_view name);

 private:
  std::map<std::string, std::uint32_t, std::less<>> environment_;  // the first layer of each variable
  mutable std::mutex lines_lock_;
  mutable std::vector<std::unique_ptr<std::vector<std::size_t>>> lines_;
};

// Lines and columns of many offsets of the same layers, in any order. Each
// layer's lines are indexed the first time it is asked about; a place is
// then counted from the last one asked of its layer when it comes just after
// it, as nearly all do in document order, else from its line's start (or, in
// a very long line, from a checkpoint).
class PlaceFinder {
 public:
  explicit PlaceFinder(const OriginLog& log) : log_(log) {}
  // A mark of no known layer gives the empty place.
  Place find(const Mark& mark);

 private:
  struct Cursor {
    bool valid = false;
    std::size_t line = 0;  // from 0
    std::size_t offset = 0;
    std::size_t column = 1;
  };
  struct Layer {
    const std::vector<std::size_t>* starts = nullptr;  // of each line, the log's
    std::size_t first_column_at = 0;  // after a byte order mark
    // The column at each multiple of a fixed step, made for a layer with a
    // very long line only.
    std::vector<std::size_t> checkpoints;
    Cursor cursor;
  };

  const OriginLog& log_;
  std::vector<Layer> layers_;
};

// Where `value`, marked `mark`, came from: its place, what it replaced, what
// it was made from.
Origin origin_of(const OriginLog& log, PlaceFinder& places, const Value& value, const Mark& mark);

// The comments of an annotated TOML text, naming each value's place with
// `label` (LayerInfo's default naming when empty).
std::unique_ptr<toml::Annotation> annotate(const OriginLog& log,
                                           const std::function<std::string(const LayerInfo&)>& label);

}  // namespace plyx
