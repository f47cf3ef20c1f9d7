/*
 * Decides whether a string has the shape that a `format` keyword names, mostly by scanning its
 * bytes from left to right. format_check turns a format's name into a FormatCheck, and
 * format_holds sends a text to the predicate for that value. The predicates share no state but
 * build on each other: date_time splits its text between date and time, email goes on to hostname
 * or an address literal, and uri hands over to uri_reference, which uses ipv6 and through it ipv4.
 * A regex is tried by compiling it as a Pattern.
 */
#include "check/schema/formats.hpp"

#include <array>
#include <cstddef>

#include "check/schema/regex.hpp"

namespace plyx::schema {

namespace {

// Plain comparisons, so the answer depends on no locale, and a byte of 0x80 or more is never a
// digit whether char is signed or not.
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61), so one range test
// covers both cases.
bool hexdigit(char c) { return digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// `n` digits at `at`, as a number; -1 when they are not all digits.
int number(std::string_view s, std::size_t at, std::size_t n) {
  // A field that runs past the end is refused like one with a wrong character, so callers need
  // only test for a negative result.
  if (at + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!digit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// 2000 is a leap year through the last test; 1900 is not, being divisible by 100 but not by 400.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int y = number(s, 0, 4), m = number(s, 5, 2), d = number(s, 8, 2);
  // The month must be known to be 1 to 12 before it indexes the table below. Year 0000 passes,
  // since only a failed parse is negative.
  if (y < 0 || m < 1 || m > 12 || d < 1) return false;
  constexpr std::array<int, 12> days = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d > days[static_cast<std::size_t>(m - 1)]) return false;
  // The table gives February 29 days, so common years are sorted out here: 2023-02-29 gets past
  // the table and fails on this line.
  return !(m == 2 && d == 29 && !leap(y));
}

// RFC 3339's full-time: a time with a fraction and a required offset. A
// leap second is allowed only where it is 23:59:60 in UTC.
bool time(std::string_view s) {
  // At least nine characters, so that the eight of hh:mm:ss are followed by something: the offset
  // is never optional.
  if (s.size() < 9 || s[2] != ':' || s[5] != ':') return false;
  int h = number(s, 0, 2), m = number(s, 3, 2), sec = number(s, 6, 2);
  if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 60) return false;
  std::size_t i = 8;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && digit(s[i])) ++i;
    // A dot needs at least one digit after it; there is no upper limit on how many.
    if (i == start) return false;
  }
  if (i >= s.size()) return false;
  int offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    if (i + 1 != s.size()) return false;
  } else if (s[i] == '+' || s[i] == '-') {
    if (s.size() - i != 6 || s[i + 3] != ':') return false;
    int oh = number(s, i + 1, 2), om = number(s, i + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return false;
    // Signed minutes ahead of UTC: +05:30 gives 330, -08:00 gives -480.
    offset = (oh * 60 + om) * (s[i] == '+' ? 1 : -1);
  } else {
    return false;
  }
  if (sec == 60) {
    // Local time minus the offset is UTC. The double modulo keeps the result in 0 to 1439 when the
    // difference is negative or beyond a day: 15:59:60-08:00 gives 959 + 480 = 1439, which is
    // 23:59, and 00:59:60+01:00 gives -1, which also wraps to 1439.
    int utc = ((h * 60 + m - offset) % 1440 + 1440) % 1440;
    if (utc != 23 * 60 + 59) return false;
  }
  return true;
}

bool date_time(std::string_view s) {
  // Only `T` in either case separates the halves; a space does not. The length test makes s[10]
  // readable, and an empty time is left for time to refuse.
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't')) return false;
  return date(s.substr(0, 10)) && time(s.substr(11));
}

// ISO 8601 durations as RFC 3339's appendix writes them.
bool duration(std::string_view s) {
  if (s.size() < 2 || s[0] != 'P') return false;
  std::size_t i = 1;
  // Reads number and unit pairs from i on and returns how many there were, or -1 on a bad one.
  // `order` lists the units allowed, and `next` is the place in it just after the last unit seen,
  // so a repeated or earlier unit is not found.
  auto units = [&](std::string_view order) {
    std::size_t next = 0;
    int count = 0;
    while (i < s.size() && digit(s[i])) {
      while (i < s.size() && digit(s[i])) ++i;
      if (i >= s.size()) return -1;
      std::size_t at = order.find(s[i], next);
      // Units come in order, with none left out between two that are there
      // (P1Y2D and PT1H2S are not durations).
      if (at == std::string_view::npos || (count > 0 && at != next)) return -1;
      next = at + 1;
      ++i;
      ++count;
    }
    return count;
  };
  int date_units = 0;
  if (i < s.size() && digit(s[i])) {
    std::size_t before = i;
    date_units = units("YMWD");
    if (date_units < 0) return false;
    // Weeks stand alone.
    if (s.substr(before, i - before).find('W') != std::string_view::npos && date_units != 1) return false;
  }
  if (i < s.size() && s[i] == 'T') {
    ++i;
    // A week count cannot be joined by a time part either, so P1WT1H fails here although its date
    // part alone was accepted.
    if (s.substr(1).find('W') != std::string_view::npos) return false;
    int time_units = units("HMS");
    // Zero counts as failure too: a `T` with nothing after it, as in P1DT, is no duration.
    if (time_units <= 0) return false;
  } else if (date_units == 0) {
    return false;
  }
  return i == s.size();
}

// Takes one label off the front in each round. A trailing dot, or two in a row, leaves an empty
// label and is refused.
bool hostname(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  while (true) {
    std::size_t dot = s.find('.');
    std::string_view label = s.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!alpha(c) && !digit(c) && c != '-') return false;
    }
    // Hyphens in both the third and fourth place are kept for encoded names, so `ab--cd` is
    // refused while `xn--` labels get through; what follows the prefix is not decoded.
    if (label.size() >= 4 && label[2] == '-' && label[3] == '-' && !(label.starts_with("xn") || label.starts_with("XN"))) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

bool ipv4(std::string_view s) {
  int parts = 0;
  while (true) {
    std::size_t n = 0;
    int v = 0;
    while (n < s.size() && digit(s[n])) v = v * 10 + (s[n++] - '0');
    // Each part has one to three digits, at most 255, and no leading zero: `0` is fine, `01` is
    // not.
    if (n == 0 || n > 3 || v > 255 || (n > 1 && s[0] == '0')) return false;
    ++parts;
    s.remove_prefix(n);
    if (s.empty()) return parts == 4;
    if (s[0] != '.' || parts == 4) return false;
    s.remove_prefix(1);
  }
}

// Counts the 16-bit groups that are written out and remembers whether a `::` was seen, which may
// happen once.
bool ipv6(std::string_view s) {
  int groups = 0;
  bool compressed = false;
  if (s.starts_with("::")) {
    compressed = true;
    s.remove_prefix(2);
    if (s.empty()) return true;
  }
  while (true) {
    std::size_t n = 0;
    while (n < s.size() && hexdigit(s[n])) ++n;
    if (n < s.size() && s[n] == '.') {
      if (!ipv4(s)) return false;
      groups += 2;
      s = {};
      break;
    }
    if (n == 0 || n > 4) return false;
    ++groups;
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s[0] != ':') return false;
    s.remove_prefix(1);
    // A second colon here is a `::` in the middle or at the end. A single colon with nothing after
    // it is refused below.
    if (!s.empty() && s[0] == ':') {
      if (compressed) return false;
      compressed = true;
      s.remove_prefix(1);
      if (s.empty()) break;
    } else if (s.empty()) {
      return false;
    }
  }
  // A `::` stands for at least one group, so at most seven may be written beside it.
  return compressed ? groups < 8 : groups == 8;
}

bool email(std::string_view s) {
  // Splitting at the last `@` leaves any earlier one in the local part, where the loop below
  // refuses it.
  std::size_t at = s.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == s.size()) return false;
  std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (char c : local) {
    // The cast keeps bytes past ASCII from comparing as negative, so UTF-8 in the local part is
    // let through while spaces and control characters below them are not.
    if (static_cast<unsigned char>(c) <= ' ' || c == '@' || c == '(' || c == ')' || c == ',' || c == ':' ||
        c == ';' || c == '<' || c == '>' || c == '[' || c == ']' || c == '\\' || c == '"') {
      return false;
    }
  }
  if (domain.front() == '[' && domain.back() == ']') {
    std::string_view inner = domain.substr(1, domain.size() - 2);
    if (inner.starts_with("IPv6:")) return ipv6(inner.substr(5));
    return ipv4(inner);
  }
  return hostname(domain);
}

bool uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !hexdigit(s[i])) return false;
  }
  return true;
}

// The empty pointer is valid and means the whole document. `~` appears only as `~0` or `~1`.
bool json_pointer(std::string_view s) {
  if (!s.empty() && s[0] != '/') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~' && (i + 1 >= s.size() || (s[i + 1] != '0' && s[i + 1] != '1'))) return false;
  }
  return true;
}

// RFC 3986's characters of each part, with percent-escapes checked.
bool uri_chars(std::string_view s, std::string_view extra) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both hex digits must be there: for `%4` at the end, i + 2 equals the size and it is
      // refused.
      if (i + 2 >= s.size() + 0 || !hexdigit(s[i + 1]) || !hexdigit(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (alpha(c) || digit(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos ||
        extra.find(c) != std::string_view::npos) {
      continue;
    }
    return false;
  }
  return true;
}

// Peels the parts off in an order that matters: the fragment first, since it may contain `?`, then
// the query, since it may contain `:` and `/`, and only then the scheme and authority.
bool uri_reference(std::string_view s) {
  std::size_t hash = s.find('#');
  if (hash != std::string_view::npos && !uri_chars(s.substr(hash + 1), ":@/?")) return false;
  std::string_view rest = s.substr(0, hash);
  std::size_t q = rest.find('?');
  if (q != std::string_view::npos && !uri_chars(rest.substr(q + 1), ":@/?")) return false;
  rest = rest.substr(0, q);
  std::size_t colon = rest.find(':');
  std::size_t slash = rest.find('/');
  // A colon after a slash belongs to the path, so `a/b:c` has no scheme.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    std::string_view scheme = rest.substr(0, colon);
    if (scheme.empty() || !alpha(scheme[0])) return false;
    for (char c : scheme) {
      if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::size_t user = authority.rfind('@');
    if (user != std::string_view::npos) {
      if (!uri_chars(authority.substr(0, user), ":")) return false;
      authority.remove_prefix(user + 1);
    }
    if (authority.starts_with('[')) {
      std::size_t close = authority.find(']');
      if (close == std::string_view::npos || !ipv6(authority.substr(1, close - 1))) return false;
      authority.remove_prefix(close + 1);
    } else {
      std::size_t port = authority.rfind(':');
      if (!uri_chars(authority.substr(0, port), "")) return false;
      // Keeps the colon, so that both branches leave either nothing or `:` and the port. From
      // `u@h:80` this is `:80`. An empty host or an empty port is accepted.
      authority = port == std::string_view::npos ? std::string_view() : authority.substr(port);
    }
    if (!authority.empty()) {
      if (authority[0] != ':') return false;
      for (char c : authority.substr(1)) {
        if (!digit(c)) return false;
      }
    }
  }
  return uri_chars(rest, ":@/");
}

bool uri(std::string_view s) {
  std::size_t colon = s.find(':');
  std::size_t slash = s.find('/');
  if (colon == std::string_view::npos || colon == 0 || (slash != std::string_view::npos && slash < colon)) return false;
  return uri_reference(s);
}

}  // namespace

// Names match exactly, case included. Any other name gives None, which format_holds accepts for
// every text.
FormatCheck format_check(std::string_view name) {
  static constexpr std::pair<std::string_view, FormatCheck> kNames[] = {
      {"date-time", FormatCheck::DateTime}, {"date", FormatCheck::Date},
      {"time", FormatCheck::Time},          {"duration", FormatCheck::Duration},
      {"email", FormatCheck::Email},        {"hostname", FormatCheck::Hostname},
      {"ipv4", FormatCheck::Ipv4},          {"ipv6", FormatCheck::Ipv6},
      {"uri", FormatCheck::Uri},            {"uri-reference", FormatCheck::UriReference},
      {"uuid", FormatCheck::Uuid},          {"regex", FormatCheck::Regex},
      {"json-pointer", FormatCheck::JsonPointer},
  };
  for (const auto& [n, check] : kNames) {
    if (n == name) return check;
  }
  return FormatCheck::None;
}

bool format_holds(FormatCheck check, std::string_view s) {
  switch (check) {
    case FormatCheck::None: return true;
    case FormatCheck::DateTime: return date_time(s);
    case FormatCheck::Date: return date(s);
    case FormatCheck::Time: return time(s);
    case FormatCheck::Duration: return duration(s);
    case FormatCheck::Email: return email(s);
    case FormatCheck::Hostname: return hostname(s);
    case FormatCheck::Ipv4: return ipv4(s);
    case FormatCheck::Ipv6: return ipv6(s);
    case FormatCheck::Uri: return uri(s);
    case FormatCheck::UriReference: return uri_reference(s);
    case FormatCheck::Uuid: return uuid(s);
    // The pattern is compiled just for the answer and then dropped, so one that uses unsupported
    // syntax such as lookahead does not hold.
    case FormatCheck::Regex: return Pattern::compile(s).has_value();
    case FormatCheck::JsonPointer: return json_pointer(s);
  }
  return true;
}

}  // namespace plyx::schema
