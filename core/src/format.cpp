/*
 * Picks a format by name or path, parses a layer's text into a tree, and writes a tree or a single
 * value back as text. Parsing wraps either reader's failure in the same error shape, then insists
 * on an object at the top. Writing runs in a fixed order: the checks that the format and the facts
 * call for, then a TextOut over the sink, then the writer, then finish(), whose result is the
 * caller's answer.
 */
#include "format.hpp"

#include "read/json.hpp"
#include "write/json.hpp"
#include "check/output_checks.hpp"
#include "read/text.hpp"
#include "read/toml.hpp"
#include "write/toml.hpp"

namespace plyx {

std::string_view format_name(Format f) { return f == Format::Json ? "json" : "toml"; }

// Matches exactly, so "JSON" gives nothing here, while format_from_path accepts the extension in
// either case.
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
    // Drops a trailing `.` and looks again: "a/b.toml/./" loses its slash, then the `.`, and the
    // next round returns "b.toml". A lone "." has no slash to cut at and falls through to the
    // empty result.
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
  // A leading dot marks a hidden file, not an extension: ".json" has its dot at 0 and gives
  // nothing, while "a.toml.json" is JSON by its last dot.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (equals_ignoring_ascii_case(ext, "json")) return Format::Json;
  if (equals_ignoring_ascii_case(ext, "toml")) return Format::Toml;
  return std::nullopt;
}

namespace {

Error syntax_error(std::string_view name, std::string_view format, std::string description, std::size_t line,
                   std::size_t column) {
  // The location goes on the inner error, next to the reader's message; the outer one only names
  // the source and the format.
  Location where{std::string(name), line, column};
  return Error::context(std::string(name) + ": invalid " + std::string(format),
                        Error(ErrorKind::Syntax, std::move(description)).at(std::move(where)));
}

}  // namespace

std::expected<Value, Error> parse(Format format, std::string_view text, std::string_view name, Builder& builder,
                                  ParseOptions options) {
  Value document;
  if (format == Format::Json) {
    auto read = json::read(text, builder, json::ReadOptions{options.share});
    if (!read) {
      const json::ReadError& e = read.error();
      return std::unexpected(syntax_error(name, "JSON", e.message(), e.line, e.column));
    }
    document = std::move(*read);
  } else {
    auto read = toml::read(text, builder, toml::ReadOptions{options.share, options.checked});
    if (!read) {
      const toml::ReadError& e = read.error();
      return std::unexpected(syntax_error(name, "TOML", e.message(), e.line, e.column));
    }
    document = std::move(*read);
  }
  // Checked after both readers, so a JSON text such as `[1]` parses well and is still refused
  // here.
  if (!is_kind(document, Kind::Object)) {
    return std::unexpected(Error(ErrorKind::NotAnObject, std::string(name) +
                                                             ": expected an object at the top level, found " +
                                                             kind_name(document)));
  }
  return document;
}

std::expected<void, Error> emit(const Value& document, Format format, bool pretty,
                                const std::optional<std::string>& null_as, Sink& sink, Facts may_hold,
                                const Arena* guard, toml::Annotation* annotation) {
  if (format == Format::Json) {
    // The check walks the document before TextOut exists, so a refused document leaves the sink
    // untouched. Facts that rule out non-finite floats save that walk.
    if (may_hold.may(Facts::kNonFinite)) {
      if (auto error = check_json(document)) return std::unexpected(error->to_error());
    }
  } else if (may_hold.may(Facts::kNull | Facts::kBigUnsigned | Facts::kBadDatetime)) {
    // The check learns whether null_as is set, because a null then has a text to be written as.
    if (auto error = check_toml(document, null_as.has_value())) return std::unexpected(error->to_error());
  }
  TextOut out(sink, guard);
  if (format == Format::Json) {
    json::write(document, pretty, out);
  } else {
    // The writer gets a pointer to the caller's string, or nullptr when nulls have no replacement.
    toml::write(document, pretty, null_as ? &*null_as : nullptr, out, annotation);
  }
  return out.finish();
}

std::expected<void, Error> emit_value(const Value& value, std::string_view at, Format format, bool pretty,
                                      const std::optional<std::string>& null_as, Sink& sink, Facts may_hold,
                                      const Arena* guard) {
  if (format == Format::Json) {
    if (may_hold.may(Facts::kNonFinite)) {
      // Passing `at` makes an error name the value's place in the full document, not its place
      // within the value itself.
      if (auto error = check_json(value, at)) return std::unexpected(error->to_error());
    }
  } else if (may_hold.may(Facts::kNull | Facts::kBigUnsigned | Facts::kBadDatetime)) {
    if (auto error = check_toml(value, null_as.has_value(), at)) return std::unexpected(error->to_error());
  }
  // An object goes on to emit, which would otherwise run the same check again, and without `at`.
  may_hold = Facts::none();  // checked just now
  if (is_kind(value, Kind::Object)) return emit(value, format, pretty, null_as, sink, may_hold, guard);
  TextOut out(sink, guard);
  // A null that TOML writes as the null_as string is that string here too.
  const bool null_as_text = is_kind(value, Kind::Null) && format == Format::Toml && null_as.has_value();
  // These go out bare, bypassing the writers: the string `a"b` is printed as those three
  // characters, with no quotes or escapes. Under JSON a null is not among them and reaches
  // json::write below.
  if (is_kind(value, Kind::String) || is_kind(value, Kind::Datetime) || null_as_text) {
    out.put(null_as_text ? std::string_view(*null_as) : text_of(value));
    out.put('\n');  // always: a text that ends in a line feed gets one more
    return out.finish(false);
  }
  if (format == Format::Json) {
    json::write(value, pretty, out);
  } else {
    // Objects have already left through emit, so what arrives here is an array or a plain scalar,
    // which has no key to stand under and needs the inline form.
    toml::write_inline(value, pretty, null_as ? &*null_as : nullptr, out);
  }
  return out.finish();
}

std::expected<std::string, Error> emit(const Value& document, Format format, bool pretty,
                                       const std::optional<std::string>& null_as) {
  StringSink sink;
  auto done = emit(document, format, pretty, null_as, sink);
  // Text already gathered in the sink is dropped with it on failure, so the caller gets the whole
  // document or only the error.
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(sink.text);
}

}  // namespace plyx
