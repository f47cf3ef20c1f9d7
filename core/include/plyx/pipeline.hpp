// One request in, one document out: the whole of a run, as the program and
// any other caller perform it.
//
//   1. every --set expression becomes a layer, before any source is opened;
//   2. the sources are read and parsed, in order;
//   3. the output format is chosen: the forced one, else the one format of
//      all sources, else JSON when there are none; mixed formats fail;
//   4. the sources and then the --set layers are merged;
//   5. with `interpolate`, references are resolved;
//   6. the document is checked for what its format cannot hold and written.
//
// The first failure ends the request. Every error comes back with its help
// attached (Error::hint), ready for render_error_chain. Nothing reaches the
// sink unless stages 1 to 6 have all succeeded up to the checks of stage 6.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/env.hpp"
#include "plyx/error.hpp"
#include "plyx/format.hpp"
#include "plyx/ir.hpp"
#include "plyx/load.hpp"
#include "plyx/merge.hpp"
#include "plyx/path.hpp"
#include "plyx/sink.hpp"
#include "plyx/value.hpp"

namespace plyx {

struct Output {
  std::optional<Format> format;  // forced; absent: the format the sources share
  bool pretty = true;
  // TOML only: nulls are written as this string instead of failing.
  std::optional<std::string> null_as;
};

struct Request {
  std::vector<Source> layers;  // merged left to right
  std::vector<PathLeaf> set;   // applied after every layer, left to right
  MergeOptions merge;
  bool interpolate = false;
  Output output;
  int stdin_fd = 0;  // where Source::standard_input() reads from
};

// The merged and resolved document of a request, and the format chosen for
// it. It owns the memory its values live in.
class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Always an object.
  const Value& root() const noexcept { return root_; }
  Format format() const noexcept { return format_; }

  // Typed reads from the root, as Value::get, get_or and find (see
  // plyx/value.hpp). Not on a temporary document: a string_view or a pointer
  // read from it would outlive it.
  template <class T>
  std::expected<T, Error> get(std::string_view path) const& {
    return root_.get<T>(path);
  }
  template <class T>
  std::expected<T, Error> get(std::string_view path) const&& = delete;
  template <class T>
  std::expected<T, Error> get_or(std::string_view path, T fallback) const& {
    return root_.get_or<T>(path, std::move(fallback));
  }
  template <class T>
  std::expected<T, Error> get_or(std::string_view path, T fallback) const&& = delete;
  const Value* find(std::string_view path) const& noexcept { return root_.find(path); }
  const Value* find(std::string_view path) const&& noexcept = delete;

 private:
  friend std::expected<Document, Error> build(const Request& request, const Env& env);
  friend std::expected<void, Error> write(const Document& document, const Output& output, Sink& sink);
  Document() = default;

  std::unique_ptr<Storage> storage_;
  Value root_;  // in storage_, so declared after it and destroyed before it
  Format format_ = Format::Json;
  // What its layers could bring that a format cannot hold, so that writing
  // checks only for that.
  bool may_hold_non_finite_ = true;
  bool may_hold_null_or_unsigned_ = true;
};

// Stages 1 to 5.
std::expected<Document, Error> build(const Request& request, const Env& env);

// Stage 6: the document as text in `output.format`, or in its own format when
// that is absent, ending in a line feed. Checks come first: a document its
// format cannot hold fails before the sink gets a byte.
std::expected<void, Error> write(const Document& document, const Output& output, Sink& sink);

// The whole request: build, then write with the request's output settings.
std::expected<void, Error> run(const Request& request, const Env& env, Sink& sink);

// The whole request, its text returned.
std::expected<std::string, Error> run_to_string(const Request& request, const Env& env);

}  // namespace plyx
