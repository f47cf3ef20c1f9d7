// Where the values of a document came from: the layer and the place in it
// where each value was written, what it replaced, and what an interpolated
// value was made from. Recorded only for a request that asks
// (Request::track_origins); see Document::origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/value.hpp"

namespace plyx {

// One layer of a document, in the order they were merged: the sources, the
// variables of the environment layer, the overrides, then the environment
// variables that references read, in the order they were first read.
struct LayerInfo {
  enum class Kind : std::uint8_t { File, Stdin, Text, Set, Environment };
  Kind kind = Kind::File;
  // File: the path as given. Stdin: "<stdin>". Text: its name. Set: the
  // override as given, `KEY.PATH=VALUE`. Environment: the variable's name.
  std::string name;
  // Set: its place among the request's overrides, from 0.
  std::size_t index = 0;

  // "file", "stdin", "text", "set" or "env".
  const char* kind_name() const noexcept;
  friend bool operator==(const LayerInfo&, const LayerInfo&) = default;
};

// A place in a layer's text. Lines and columns count from 1; a column counts
// characters, not bytes, as editors show them, and a tab is one. An
// override's text is its `KEY.PATH=VALUE`, one line. An environment
// variable's value has no place: line and column are 0.
struct Place {
  std::size_t layer = 0;   // into Document::layers()
  std::size_t offset = 0;  // bytes from the start of the layer's text
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

// A value that a later layer replaced.
struct Earlier {
  Place place;
  Kind kind = Kind::Null;
  // Short: a scalar as JSON writes it, a long string cut, a container by
  // its size (`[3 elements]`, `{2 keys}`).
  std::string text;
};

// One ${...} reference of an interpolated string, and where the value it
// resolved to came from.
struct Reference {
  std::string body;  // without `${` and `}`: `database.host`, `env:PORT`
  Place target;
};

struct Origin {
  // Where the value was written; for an object that several layers define,
  // where it was first defined (a TOML table at its header).
  Place place;
  // What it replaced, newest first.
  std::vector<Earlier> overrode;
  // An object: the later definitions merged into it, newest first.
  std::vector<Place> merged;
  // Copied whole by a reference: its body, and where the string holding it
  // was written.
  std::optional<std::string> via;
  std::optional<Place> via_place;
  // A string made of text and references: each reference, in order.
  std::vector<Reference> references;
  // An object: the layers its members came from, in layer order.
  std::vector<std::size_t> contributors;
};

// A value as a history shows it (Earlier::text): a scalar as JSON writes it,
// a string longer than 40 bytes cut there (never inside a character) with
// `...` before its closing quote, a non-finite float as `inf`, `-inf` or
// `nan`, a date-time bare, a container by its size (`{2 keys}`).
std::string short_text(const Value& value);

class Document;

// With Request::track_origins: every value of the document but its root, in
// document order (each value before its members), with its path as the
// library shows paths (`servers[0].host`, `["a.b"].c`, which read back) and
// its origin, as Document::origin gives it. One walk over the document: far
// cheaper than asking Document::origin for each path. `visit` returns false
// to stop. Fails for a document built without origins, and, after the walk,
// for one whose mapped sources changed (Document::sources_changed): the
// origins visited may then be wrong. write_origins lists the same values.
std::expected<void, Error> each_origin(const Document& document,
                                       const std::function<bool(std::string_view path, const Origin& origin)>& visit);

}  // namespace plyx
