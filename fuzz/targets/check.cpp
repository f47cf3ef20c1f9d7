/*
 * Judges outcomes for the fuzz targets and turns a broken expectation into a crash the fuzzer can
 * record. The check functions return quietly when the outcome holds and otherwise end in finding,
 * which aborts, so nothing after a failed check runs. The layout functions build the tree a
 * written text should read back as; check_equal compares two trees and dumps both when they
 * differ. No state is kept between calls.
 */
#include "check.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "plyx/utf8.hpp"

namespace plyx::fuzz {

void finding(std::string_view what, std::string_view details) {
  // A string_view need not end in a zero byte, so the length is passed along; the output still
  // stops at a zero byte inside the text.
  std::fprintf(stderr, "plyx fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!details.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(details.size()), details.data());
  }
  std::abort();
}

void check_message(std::string_view stage, std::string_view message) {
  if (message.empty()) finding(std::string(stage) + ": empty error message");
  if (!utf8::valid(message)) {
    finding(std::string(stage) + ": error message is not valid UTF-8", message);
  }
}

void check_error(std::string_view stage, const Error& error) {
  // Follows cause() until it gives null, so a bad message deep in the chain is found too.
  for (const Error* e = &error; e != nullptr; e = e->cause()) check_message(stage, e->message());
}

namespace {

// Recurses with one shared output string. Prefixes keep numbers of different forms apart: a signed
// 1 gives `1`, an unsigned one `u1`, and the double 1.0 `f1/0x3ff0000000000000`.
void dump_to(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += v.unchecked_bool() ? "true" : "false"; return;
    case Kind::Number: {
      char buf[32];
      char* end = buf;
      switch (v.num_form()) {
        case NumForm::Int: end = std::to_chars(buf, buf + sizeof buf, v.unchecked_int()).ptr; break;
        case NumForm::UInt:
          out += 'u';
          end = std::to_chars(buf, buf + sizeof buf, v.unchecked_uint()).ptr;
          break;
        case NumForm::Float: {
          out += 'f';
          end = std::to_chars(buf, buf + sizeof buf, v.unchecked_float()).ptr;
          // The decimal text must be appended before buf is reused for the bits; the append after
          // the switch then adds only the hex digits.
          out.append(buf, end);
          out += "/0x";
          end = std::to_chars(buf, buf + sizeof buf, std::bit_cast<std::uint64_t>(v.unchecked_float()), 16).ptr;
          break;
        }
      }
      out.append(buf, end);
      return;
    }
    case Kind::String:
    case Kind::Datetime:
      out += v.is_string() ? "s\"" : "d\"";
      out += v.unchecked_string();
      out += '"';
      return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& element : v.unchecked_array()) {
        if (!first) out += ", ";
        first = false;
        dump_to(element, out);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& member : v.unchecked_object()) {
        if (!first) out += ", ";
        first = false;
        out += '"';
        out += member.key;
        out += "\": ";
        dump_to(member.value, out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string dump(const Value& value) {
  std::string out;
  dump_to(value, out);
  return out;
}

// Sorts the members into two maps in one pass, then appends the sections to the key lines: {a: {},
// b: 1} becomes {b: 1, a: {}}. The argument must be an object, as its kind is not tested here.
Value toml_layout(const Value& table) {
  auto is_table_array = [](const Value& v) {
    // Has to agree with the TOML writer's own test. An empty array, or one with a single
    // non-object element, is an inline value and stays among the key lines.
    return v.is_array() && !v.unchecked_array().empty() &&
           std::ranges::all_of(v.unchecked_array(), [](const Value& e) { return e.is_object(); });
  };
  Map key_lines;
  Map sections;
  for (const auto& member : table.unchecked_object()) {
    if (member.value.is_object()) {
      sections.insert(member.key, toml_layout(member.value));
    } else if (is_table_array(member.value)) {
      Array elements;
      for (const Value& element : member.value.unchecked_array()) elements.push_back(toml_layout(element));
      sections.insert(member.key, Value::array(std::move(elements)));
    } else {
      key_lines.insert(member.key, member.value);
    }
  }
  for (const auto& section : sections) key_lines.insert(section.key, section.value);
  return Value::object(std::move(key_lines));
}

Value json_layout(const Value& value) {
  if (value.is_datetime()) return Value::string(value.unchecked_string());
  if (value.is_array()) {
    Array elements;
    for (const Value& element : value.unchecked_array()) elements.push_back(json_layout(element));
    return Value::array(std::move(elements));
  }
  if (value.is_object()) {
    Map members;
    for (const auto& member : value.unchecked_object()) members.insert(member.key, json_layout(member.value));
    return Value::object(std::move(members));
  }
  return value;
}

// An empty container still counts itself: `[]` gives 1 and `[[1], 2]` gives 2.
std::size_t nesting(const Value& value) {
  std::size_t deepest = 0;
  if (value.is_array()) {
    for (const Value& element : value.unchecked_array()) deepest = std::max(deepest, nesting(element));
    return deepest + 1;
  }
  if (value.is_object()) {
    for (const auto& member : value.unchecked_object()) deepest = std::max(deepest, nesting(member.value));
    return deepest + 1;
  }
  return 0;
}

void check_equal(std::string_view what, const Value& a, const Value& b) {
  if (a == b) return;
  finding(what, "first:  " + dump(a) + "\nsecond: " + dump(b));
}

}  // namespace plyx::fuzz
