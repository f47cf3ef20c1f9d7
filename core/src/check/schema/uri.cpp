/*
 * Splits URI references into components, resolves them against a base, and converts between file
 * paths and `file:` URIs. resolve_uri parses the reference and, when it needs it, the base, picks
 * each component from one of the two and has compose write them out as text. parse and
 * split_fragment return views into their argument, so that text has to outlive the result.
 */
#include "check/schema/uri.hpp"

#include <optional>
#include <unistd.h>

namespace plyx::schema {

namespace {

// Absent and empty differ: `x?` has an empty query, whose `?` compose writes back, while `x` has
// none.
struct Parts {
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

Parts parse(std::string_view uri) {
  Parts p;
  // The fragment is cut off first because it may hold `?`, `/` or `:` itself, and then the query,
  // which may hold the last two.
  if (std::size_t hash = uri.find('#'); hash != std::string_view::npos) {
    p.fragment = uri.substr(hash + 1);
    uri = uri.substr(0, hash);
  }
  if (std::size_t q = uri.find('?'); q != std::string_view::npos) {
    p.query = uri.substr(q + 1);
    uri = uri.substr(0, q);
  }
  std::size_t colon = uri.find(':');
  std::size_t slash = uri.find('/');
  // A colon after the first slash belongs to the path: `a/b:c` has no scheme, `urn:b` has one.
  if (colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash)) {
    bool scheme = true;
    for (char c : uri.substr(0, colon)) {
      scheme &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                c == '-' || c == '.';
    }
    if (scheme) {
      p.scheme = uri.substr(0, colon);
      uri = uri.substr(colon + 1);
    }
  }
  if (uri.starts_with("//")) {
    std::size_t end = uri.find('/', 2);
    if (end == std::string_view::npos) end = uri.size();
    p.authority = uri.substr(2, end - 2);
    uri = uri.substr(end);
  }
  p.path = uri;
  return p;
}

// Moves the path to `out` one segment at a time, and `/..` takes the last one back: for
// `/a/b/../c`, `out` grows to `/a/b`, is cut to `/a`, and ends as `/a/c`. With `out` already empty
// there is nothing to cut, so `/../x` gives `/x`.
std::string remove_dot_segments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      std::size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      std::size_t next = path.find('/', path.starts_with('/') ? 1 : 0);
      if (next == std::string_view::npos) next = path.size();
      out += path.substr(0, next);
      path.remove_prefix(next);
    }
  }
  return out;
}

std::string compose(const Parts& p, const std::string& path) {
  std::string out;
  if (p.scheme) {
    out += *p.scheme;
    out += ':';
  }
  if (p.authority) {
    out += "//";
    out += *p.authority;
  }
  out += path;
  if (p.query) {
    out += '?';
    out += *p.query;
  }
  if (p.fragment) {
    out += '#';
    out += *p.fragment;
  }
  return out;
}

}  // namespace

std::string resolve_uri(std::string_view base, std::string_view reference) {
  Parts r = parse(reference);
  // A reference with a scheme ignores the base. With no scheme and an empty base, the path keeps
  // its dot segments.
  if (r.scheme || base.empty()) return compose(r, r.scheme ? remove_dot_segments(r.path) : std::string(r.path));
  Parts b = parse(base);
  Parts t;
  t.scheme = b.scheme;
  // The base's fragment is never inherited.
  t.fragment = r.fragment;
  std::string path;
  if (r.authority) {
    t.authority = r.authority;
    path = remove_dot_segments(r.path);
    t.query = r.query;
  } else {
    t.authority = b.authority;
    // A reference such as `#/a` or `?q` stays on the base's path; the base's query survives only
    // when the reference has none.
    if (r.path.empty()) {
      path = std::string(b.path);
      t.query = r.query ? r.query : b.query;
    } else {
      if (r.path.starts_with('/')) {
        path = remove_dot_segments(r.path);
      } else {
        std::string merged;
        if (b.authority && b.path.empty()) {
          merged = '/';
          merged += r.path;
        } else {
          // The reference replaces what follows the base's last slash: `c.json` against
          // `/a/b.json` gives `/a/c.json`.
          std::size_t last = b.path.rfind('/');
          if (last != std::string_view::npos) merged = b.path.substr(0, last + 1);
          merged += r.path;
        }
        path = remove_dot_segments(merged);
      }
      t.query = r.query;
    }
  }
  return compose(t, path);
}

std::pair<std::string_view, std::string_view> split_fragment(std::string_view uri) {
  std::size_t hash = uri.find('#');
  if (hash == std::string_view::npos) return {uri, {}};
  return {uri.substr(0, hash), uri.substr(hash + 1)};
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A `%` without two hex digits after it is copied as it stands. Decoded text is not read
    // again, so `%2541` gives `%41`.
    if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string file_uri(std::string_view path) {
  std::string absolute;
  if (!path.starts_with('/')) {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) != nullptr) absolute = buffer;
    absolute += '/';
  }
  absolute += path;
  std::string out = "file://";
  for (char c : absolute) {
    // Escaping works byte by byte, and `%` is escaped too, so percent_decoded restores the exact
    // bytes.
    auto u = static_cast<unsigned char>(c);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += "0123456789ABCDEF"[u >> 4];
      out += "0123456789ABCDEF"[u & 15];
    }
  }
  return resolve_uri(out, "");
}

bool inside(std::string_view folder, std::string_view path) {
  if (!path.starts_with(folder) || path.find('\0') != std::string_view::npos) return false;
  std::string_view rest = path.substr(folder.size());
  if (folder.empty() && rest.starts_with('/')) return false;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    // Whole steps are compared, so `..x` passes while `a/../b` is refused even though it would
    // stay in the folder.
    if (rest.substr(0, slash) == "..") return false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return true;
}

bool is_file_uri(std::string_view uri) { return uri.starts_with("file://"); }

std::string file_path(std::string_view uri) {
  // Splitting comes before decoding, so a `%23` in the path becomes a `#` in the file name. The
  // caller must have checked is_file_uri, since seven characters are dropped unconditionally.
  auto [whole, fragment] = split_fragment(uri);
  (void)fragment;
  whole.remove_prefix(7);
  return percent_decoded(whole);
}

}  // namespace plyx::schema
