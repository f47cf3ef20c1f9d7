#include "plyx/path.hpp"

#include <charconv>

#include "plyx/format.hpp"

namespace plyx {

std::string PathError::message() const {
  switch (kind) {
    case Case::MissingEquals: return "expected KEY.PATH=VALUE";
    case Case::EmptyPath: return "empty path";
    case Case::EmptySegment: return "empty segment in path `" + path + "`";
    case Case::BadIndex: return "malformed index in path `" + path + "`";
    case Case::IndexInKeyPath:
      return "`" + path + "` contains an array index; merge paths take keys only";
    case Case::TooDeep:
      return "`" + path + "` nests deeper than " + std::to_string(kMaxLayerDepth) + " levels";
  }
  return {};
}

Error PathError::to_error() const {
  return Error(kind == Case::IndexInKeyPath ? ErrorKind::IndexInKeyPath : ErrorKind::Plain,
               message(), path);
}

namespace {

bool is_delimiter(char c) { return c == '.' || c == '[' || c == ']'; }

std::size_t key_end(std::string_view text, std::size_t from) {
  while (from < text.size() && !is_delimiter(text[from])) ++from;
  return from;
}

}  // namespace

std::expected<RefPath, PathError> RefPath::from_str(std::string_view text) {
  using Case = PathError::Case;
  auto fail = [&](Case c) { return std::unexpected(PathError{c, std::string(text)}); };
  if (text.empty()) return std::unexpected(PathError{Case::EmptyPath, {}});

  RefPath result;
  std::size_t end = key_end(text, 0);
  if (end == 0) return fail(text[0] == ']' ? Case::BadIndex : Case::EmptySegment);
  result.segs.push_back(Seg::key(std::string(text.substr(0, end))));

  std::size_t pos = end;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '.') {
      std::size_t start = pos + 1;
      end = key_end(text, start);
      if (end == start) return fail(Case::EmptySegment);
      result.segs.push_back(Seg::key(std::string(text.substr(start, end - start))));
      pos = end;
    } else if (c == '[') {
      std::size_t start = pos + 1;
      std::size_t digits_end = start;
      while (digits_end < text.size() && text[digits_end] >= '0' && text[digits_end] <= '9') {
        ++digits_end;
      }
      if (digits_end == start || digits_end >= text.size() || text[digits_end] != ']') {
        return fail(Case::BadIndex);
      }
      std::uint64_t index = 0;
      auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + digits_end, index);
      if (ec != std::errc() || ptr != text.data() + digits_end) return fail(Case::BadIndex);
      result.segs.push_back(Seg::index(index));
      pos = digits_end + 1;
    } else {
      return fail(Case::BadIndex);
    }
  }
  return result;
}

std::expected<std::vector<std::string>, PathError> RefPath::try_into_keys() && {
  std::vector<std::string> keys;
  keys.reserve(segs.size());
  for (Seg& s : segs) {
    if (s.is_index()) {
      return std::unexpected(PathError{PathError::Case::IndexInKeyPath, render_path(segs)});
    }
    keys.push_back(s.key());
  }
  return keys;
}

std::expected<PathLeaf, PathError> PathLeaf::from_str(std::string_view text) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    return std::unexpected(PathError{PathError::Case::MissingEquals, {}});
  }
  auto path = RefPath::from_str(text.substr(0, eq));
  if (!path) return std::unexpected(std::move(path.error()));
  return PathLeaf{std::move(*path), std::string(text.substr(eq + 1))};
}

std::string render_path(std::span<const Seg> path) {
  std::string out;
  for (const Seg& s : path) {
    if (s.is_index()) {
      out += '[';
      out += std::to_string(s.index());
      out += ']';
    } else {
      if (!out.empty()) out += '.';
      out += s.key();
    }
  }
  return out;
}

const Value* lookup_path(const Value& root, std::span<const Seg> path) {
  const Value* current = &root;
  for (const Seg& s : path) {
    if (s.is_index()) {
      if (!current->is_array()) return nullptr;
      const Array& a = current->as_array();
      if (s.index() >= a.size()) return nullptr;
      current = &a[static_cast<std::size_t>(s.index())];
    } else {
      if (!current->is_object()) return nullptr;
      current = current->as_object().find(s.key());
      if (current == nullptr) return nullptr;
    }
  }
  return current;
}

}  // namespace plyx
