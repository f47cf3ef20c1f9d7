// The formats a schema may assert (`format` with SchemaOptions::assert_formats).
#pragma once

#include <string_view>

namespace plyx::schema {

enum class FormatCheck : unsigned char {
  None,  // an annotation only: a format not asserted
  DateTime,
  Date,
  Time,
  Duration,
  Email,
  Hostname,
  Ipv4,
  Ipv6,
  Uri,
  UriReference,
  Uuid,
  Regex,
  JsonPointer,
};

// The check for a format's name; None for a name not asserted.
FormatCheck format_check(std::string_view name);

// Whether `text` is of the format (RFC 3339 date-times, RFC 5321 addresses
// in their common form, RFC 1123 host names, RFC 3986 URIs, RFC 4122 UUIDs,
// ECMA-262 patterns that can run, RFC 6901 pointers).
bool format_holds(FormatCheck check, std::string_view text);

}  // namespace plyx::schema
