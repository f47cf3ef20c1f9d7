#include "plyx/format.hpp"

#include "emit.hpp"
#include "json/json.hpp"
#include "parse.hpp"
#include "plyx/text.hpp"
#include "output_checks.hpp"
#include "toml/toml.hpp"

namespace plyx {

std::string_view format_name(Format f) { return f == Format::Json ? "json" : "toml"; }

std::optional<Format> format_from_name(std::string_view name) {
  if (name == "json") return Format::Json;
  if (name == "toml") return Format::Toml;
  return std::nullopt;
}

namespace {

// The last component, ignoring trailing `/` and `.` components; empty when
// the path names no file (``, `/`, `.`, or a trailing `..`).
std::string_view file_name(std::string_view path) {
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." && slash != std::string_view::npos) {
      path = path.substr(0, slash);
      continue;
    }
    if (last == "." || last == "..") return {};
    return last;
  }
  return {};
}

}  // namespace

std::optional<Format> format_from_path(std::string_view path) {
  std::string_view name = file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (equals_ignoring_ascii_case(ext, "json")) return Format::Json;
  if (equals_ignoring_ascii_case(ext, "toml")) return Format::Toml;
  return std::nullopt;
}

std::expected<Value, Error> parse(Format format, std::string_view text, std::string_view name) {
  return parse(format, text, name, false, false);
}

std::expected<Value, Error> parse(Format format, std::string_view text, std::string_view name, bool share,
                                  bool checked, bool* non_finite) {
  // JSON cannot say inf or nan.
  if (non_finite != nullptr) *non_finite = false;
  Value document;
  if (format == Format::Json) {
    auto read = json::read(text, share);
    if (!read) {
      return std::unexpected(
          Error::context(std::string(name) + ": invalid JSON", Error(read.error().message())));
    }
    document = std::move(*read);
  } else {
    auto read = toml::read(text, toml::ReadOptions{share, checked, non_finite});
    if (!read) {
      return std::unexpected(
          Error::context(std::string(name) + ": invalid TOML", Error(read.error().message())));
    }
    document = std::move(*read);
  }
  if (!document.is_object()) {
    return std::unexpected(Error(std::string(name) + ": expected an object at the top level, found " +
                                 kind_name(document)));
  }
  return document;
}

std::expected<void, Error> emit(const Value& document, Format format, bool pretty,
                                const std::optional<std::string>& null_as, Sink& sink, MayHold may_hold,
                                const Storage* guard) {
  if (format == Format::Json) {
    if (may_hold.non_finite) {
      if (auto error = check_json(document)) return std::unexpected(error->to_error());
    }
  } else if (may_hold.null_or_unsigned || may_hold.bad_datetime) {
    if (auto error = check_toml(document, null_as.has_value())) return std::unexpected(error->to_error());
  }
  TextOut out(sink, guard);
  if (format == Format::Json) {
    json::write(document, pretty, out);
  } else {
    toml::write(document, pretty, null_as ? &*null_as : nullptr, out);
  }
  return out.finish();
}

std::expected<void, Error> emit(const Value& document, Format format, bool pretty,
                                const std::optional<std::string>& null_as, Sink& sink) {
  return emit(document, format, pretty, null_as, sink, MayHold{});
}

std::expected<std::string, Error> emit(const Value& document, Format format, bool pretty,
                                       const std::optional<std::string>& null_as) {
  StringSink sink;
  auto done = emit(document, format, pretty, null_as, sink);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(sink.text);
}

}  // namespace plyx
