#include "check.hpp"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "utf8.hpp"

namespace plyx::fuzz {

void finding(std::string_view what, std::string_view details) {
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
  for (const Error* e = &error; e != nullptr; e = e->cause()) check_message(stage, e->message());
}

namespace {

void dump_to(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
    case Kind::Number: {
      char buf[32];
      char* end = buf;
      switch (v.num_form()) {
        case NumForm::Int: end = std::to_chars(buf, buf + sizeof buf, v.as_int()).ptr; break;
        case NumForm::UInt:
          out += 'u';
          end = std::to_chars(buf, buf + sizeof buf, v.as_uint()).ptr;
          break;
        case NumForm::Float: {
          out += 'f';
          end = std::to_chars(buf, buf + sizeof buf, v.as_float()).ptr;
          out.append(buf, end);
          out += "/0x";
          end = std::to_chars(buf, buf + sizeof buf, std::bit_cast<std::uint64_t>(v.as_float()), 16).ptr;
          break;
        }
      }
      out.append(buf, end);
      return;
    }
    case Kind::String:
    case Kind::Datetime:
      out += v.is_string() ? "s\"" : "d\"";
      out += v.as_string();
      out += '"';
      return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& element : v.as_array()) {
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
      for (const Map::Entry& member : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        out += '"';
        out += member.key.view();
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

void check_equal(std::string_view what, const Value& a, const Value& b) {
  if (a == b) return;
  finding(what, "first:  " + dump(a) + "\nsecond: " + dump(b));
}

}  // namespace plyx::fuzz
