// Output conversions: what JSON and TOML cannot hold, found all at once.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/ir.hpp"
#include "plyx/path.hpp"

namespace plyx {

struct NonFiniteFloat {
  struct Entry {
    SegList path;
    double value;
  };
  std::vector<Entry> entries;  // never empty, in walk order
  // "cannot serialize non-finite number to JSON" + "\n  --> {path}: `inf`" ...
  std::string message() const;
  Error to_error() const;
};

struct NullInToml {
  struct Entry {
    SegList path;
  };
  std::vector<Entry> entries;
  std::string message() const;
};

struct IntegerOutOfRange {
  struct Entry {
    SegList path;
    std::uint64_t value;
  };
  std::vector<Entry> entries;
  std::string message() const;
};

struct BadDatetime {
  struct Entry {
    SegList path;
    std::string text;
  };
  std::vector<Entry> entries;
  std::string message() const;
};

// Only the first non-empty list (nulls, then integers, then date-times) is
// reported.
struct TomlError {
  std::variant<NullInToml, IntegerOutOfRange, BadDatetime> error;
  std::string message() const;
  Error to_error() const;
};

// Checks that every float is finite; the value passes through unchanged, ready
// for the JSON writer.
std::expected<Value, NonFiniteFloat> to_json(Value value);
// Checks for nulls, integers above the signed range and date-times that do not
// parse; the value passes through unchanged, ready for the TOML writer.
std::expected<Value, TomlError> to_toml(Value value);
// Every null, in arrays too, becomes a string holding `text`.
void replace_nulls(Value& value, std::string_view text);

}  // namespace plyx
