// One request in, one document out: the whole of a run, as the program and
// any other caller perform it.
//
//   1. every override (Request::set) and key to remove (Request::unset) is
//      checked, before any source is opened;
//   2. the sources are read and parsed, in order;
//   3. the sources, then the environment layer (Request::env_prefix), then
//      the overrides are merged, and the keys to remove are removed;
//   4. with `interpolate`, references are resolved;
//   5. the document is checked for what its output format cannot hold, and
//      written.
//
// The first failure ends the request. Errors come back with help for a
// library user attached (Error::hint), ready for render_error_chain. Nothing
// reaches the sink unless everything up to the checks of stage 5 succeeded;
// only a mapped source file that changes while the text is being written
// out can fail a write that has begun (see write).
//
// Requests are independent: any number may run at once on different
// threads, each with its own Env and Sink. A finished Document may be read
// from several threads at once.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/env.hpp"
#include "plyx/error.hpp"
#include "plyx/format.hpp"
#include "plyx/value.hpp"
#include "plyx/load.hpp"
#include "plyx/merge.hpp"
#include "plyx/origin.hpp"
#include "plyx/path.hpp"
#include "plyx/sink.hpp"
#include "plyx/get.hpp"

namespace plyx {

struct DocumentStore;

struct Output {
  // Absent: the one format all sources share. Sources of both formats then
  // fail to write, with MixedFormats.
  std::optional<Format> format;
  bool pretty = true;
  // TOML only: nulls are written as this string instead of failing.
  std::optional<std::string> null_as;
};

struct Request {
  std::vector<Source> layers;  // merged left to right
  std::vector<PathLeaf> set;   // overrides, applied after every layer, left to right
  // The variables of the Env whose names begin with this prefix become one
  // layer, after the sources and before the overrides, in the order of their
  // names (bytewise). The rest of a name is the path: `__` separates levels,
  // ASCII letters are lowercased, a single `_` stays in the key
  // (`APP_SERVER__MAX_CONN` with prefix `APP_` is `server.max_conn`). Each
  // value is the Env's `typed` (see plyx/env.hpp). A name whose path is empty
  // or has an empty level fails (PathSyntax, naming the variable); so does an
  // empty prefix, which would take every variable, before any source is read.
  std::optional<std::string> env_prefix;
  // Keys removed once the sources, the environment layer and the overrides
  // are merged, before interpolation. A path that is not there is no error;
  // a path with an index fails (IndexInKeyPath), before any source is read.
  std::vector<RefPath> unset;
  MergeOptions merge;
  bool interpolate = false;
  Output output;
  // Where Source::standard_input() reads from; -1 stands for a closed
  // standard input, which then fails to read.
  int stdin_fd = 0;
  // Big regular files (64 KiB and more) are mapped into memory instead of
  // read, and the document's strings point into them: faster, and no copy
  // of the text. A file that shrinks while mapped would raise SIGBUS, so
  // with mapping on the library installs a process-wide SIGBUS handler (once)
  // that turns such a fault into an error of the file; it passes every other
  // SIGBUS on to the handler that was there before.
  bool map_files = false;
  // Record where each value of the document came from (Document::origin,
  // write_origins). It costs time and memory, so it is off by default.
  bool track_origins = false;
  // When no output format is forced, fail with MixedFormats as soon as the
  // sources are loaded, before merging, if they mix formats; otherwise a
  // mixed request builds and only writing it needs a format.
  bool formats_must_agree = false;
};

// The merged and resolved document of a request. It owns the memory its
// values live in and the texts they point into: every Value, Array, Map and
// string_view it hands out is borrowed from it and lives exactly as long as
// it. Copy a Value to keep it longer.
//
// A document moved from is empty and safe to use: its root is an empty
// object, it has no layers and no origins, and its sources never changed.
class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Always an object. Not on a temporary document, which would take its
  // values with it.
  const Value& root() const& noexcept { return store_ != nullptr ? root_ : empty_root(); }
  const Value& root() const&& = delete;

  // The output format forced by the request, else the one its sources
  // share (JSON when there are none); absent when they mix formats.
  std::optional<Format> format() const noexcept { return format_; }

  // Why the document can no longer be trusted: a mapped source file that
  // changed after it was read. Nothing when it is sound.
  std::optional<Error> sources_changed() const;

  // With Request::track_origins: the layers, in the order they were merged
  // (the sources, the variables of the environment layer, the overrides,
  // then the environment variables that references read), and where the
  // value at `path` came from: its place, what it replaced, and for an
  // interpolated value what it was made from. A
  // document built without origins has no layers, and origin() fails; so
  // does a path that names nothing, as for get(). A Value copied out of the
  // document carries no origin: ask the document.
  const std::vector<LayerInfo>& layers() const&;
  const std::vector<LayerInfo>& layers() const&& = delete;
  std::expected<Origin, Error> origin(std::string_view path) const&;
  std::expected<Origin, Error> origin(std::string_view path) const&& = delete;

  // Typed reads from the root, as Value::get, get_or and find (see
  // plyx/get.hpp). Not on a temporary document: a string_view or a pointer
  // read from it would outlive it. With origins, an error about a value
  // (WrongKind, OutOfRange, BadDatetime, BadDuration, UnknownKey) also says
  // where it was written, after its message and in its location().
  //
  // A mapped source file that shrank under the document (Request::map_files)
  // reads as zeros where its pages were lost. Once any read of the library
  // has met such a page (this one included), these reads, origin() and
  // writing fail with the file-changed error (FileChanged) instead of
  // answering from the zeros; find() then finds nothing. Not caught: a file
  // rewritten in place without losing pages, and reads through a Value or
  // string_view taken before the loss. sources_changed() asks the system
  // and catches every change of size or time.
  template <class T>
  std::expected<T, Error> get(std::string_view path) const& {
    auto read = root().template get<T>(path);
    if (read_faulted()) [[unlikely]] return std::unexpected(fault());
    if (!read) return std::unexpected(placed(std::move(read.error())));
    return read;
  }
  template <class T>
  std::expected<T, Error> get(std::string_view path) const&& = delete;
  // The whole document, the root, as a T: a struct, a map.
  template <class T>
  std::expected<T, Error> get() const& {
    auto read = root().template get<T>();
    if (read_faulted()) [[unlikely]] return std::unexpected(fault());
    if (!read) return std::unexpected(placed(std::move(read.error())));
    return read;
  }
  template <class T>
  std::expected<T, Error> get() const&& = delete;
  template <class T>
  std::expected<T, Error> get_or(std::string_view path, T fallback) const& {
    auto read = root().template get_or<T>(path, std::move(fallback));
    if (read_faulted()) [[unlikely]] return std::unexpected(fault());
    if (!read) return std::unexpected(placed(std::move(read.error())));
    return read;
  }
  template <class T>
  std::expected<T, Error> get_or(std::string_view path, T fallback) const&& = delete;
  const Value* find(std::string_view path) const& {
    const Value* found = root().find(path);
    return read_faulted() ? nullptr : found;
  }
  const Value* find(std::string_view path) const&& = delete;

 private:
  friend struct DocumentAccess;
  Document();
  static const Value& empty_root() noexcept;
  // Whether a read has met a lost page of a mapped source, and the error
  // that then says so.
  bool read_faulted() const noexcept;
  Error fault() const;
  Error placed(Error error) const;

  // The memory the values live in and what it keeps; none once moved from.
  std::unique_ptr<DocumentStore> store_;
  Value root_;  // in store_, so declared after it and destroyed before it
  std::optional<Format> format_;
  Format first_format_ = Format::Json;  // of the first source, for a mixed document's error
  unsigned may_hold_ = ~0u;  // what the checks before writing look for
};

// A built document, or why it could not be built. As std::expected, except
// that a temporary one cannot be dereferenced: `build(...)->root()` would
// leave a reference into a document already gone.
class BuildResult : public std::expected<Document, Error> {
 public:
  using std::expected<Document, Error>::expected;
  BuildResult(std::expected<Document, Error>&& other)  // NOLINT: implicit on purpose
      : std::expected<Document, Error>(std::move(other)) {}

  Document* operator->() & noexcept { return &**this; }
  const Document* operator->() const& noexcept { return &**this; }
  void operator->() && = delete;
  Document& operator*() & noexcept { return std::expected<Document, Error>::operator*(); }
  const Document& operator*() const& noexcept { return std::expected<Document, Error>::operator*(); }
  Document&& operator*() && noexcept { return std::move(std::expected<Document, Error>::operator*()); }
};

// Stages 1 to 4.
BuildResult build(const Request& request, const Env& env);

// Stage 5: the document as text in `output.format`, or in its own format when
// that is absent, ending in a line feed. Checks come first: a document its
// format cannot hold fails before the sink gets a byte. A source file that
// changes while the text is being written fails the write; the sink may
// then have received a part of the text (see Sink).
std::expected<void, Error> write(const Document& document, const Output& output, Sink& sink);

// write, for a document built with Request::track_origins, in TOML only:
// each key/value line and each table header ends in a comment naming where
// its value came from (`# production.json:4:13`), so the text reads back as
// the same document. `label` names a layer in the comments; by default a
// source by its name, an override as `set KEY.PATH=VALUE`, an environment
// variable as `env:NAME`. A source's line and column follow its label.
// JSON has no comments: asking for it fails.
std::expected<void, Error> write_annotated(const Document& document, const Output& output, Sink& sink,
                                           const std::function<std::string(const LayerInfo&)>& label = {});

// The value at `path` (`server.port`, `servers[0].host`) as the output in
// `output.format` (or the document's own format) holds it, for a script that
// reads one value: a string's or a date-time's text, unquoted; a table as a
// document of the format; anything else as the format writes it, an array in
// TOML inline (`[1, 2]`), a null as `null` in JSON and as `output.null_as`
// in TOML. One line feed ends it. Fails for a path that names nothing
// (NotFound: "no value at `a.b`"), goes through a scalar (WrongKind) or is
// malformed (PathSyntax), and as write does for what the format cannot hold.
std::expected<void, Error> write_at(const Document& document, std::string_view path, const Output& output,
                                    Sink& sink);

// With Request::track_origins: one JSON document that maps every value of
// the document to where it came from and what it replaced: a format version,
// the layers, and one line per value in document order (its path as a JSON
// Pointer, layer, line, column, what it replaced, the references it was made
// from). See the README for an example.
std::expected<void, Error> write_origins(const Document& document, Sink& sink);

// The whole request: build, then write with the request's output settings.
std::expected<void, Error> run(const Request& request, const Env& env, Sink& sink);

// The whole request, its text returned.
std::expected<std::string, Error> run_to_string(const Request& request, const Env& env);

}  // namespace plyx
