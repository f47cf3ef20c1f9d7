// What JSON and TOML cannot hold, found all at once before a document is written.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tree/facts.hpp"
#include "plyx/error.hpp"
#include "plyx/value.hpp"
#include "report/place_list.hpp"

namespace plyx {

// Each list holds one line per place, "\n  --> {path}" plus a detail, in walk
// order (each value before its contents), within kReportLimit; never empty
// when returned.

struct NonFiniteFloat {
  // Detail ": `inf`", ": `-inf`" or ": `nan`".
  PlaceList places{"cannot serialize non-finite number to JSON"};
  std::string message() const;
  Error to_error() const;
};

struct NullInToml {
  PlaceList places{"cannot serialize null to TOML"};  // no detail
  std::string message() const;
};

struct IntegerOutOfRange {
  PlaceList places{"cannot serialize integer to TOML"};  // detail ": `{value}`"
  std::string message() const;
};

struct BadDatetime {
  PlaceList places{"cannot serialize datetime to TOML"};  // detail ": `{text}`"
  std::string message() const;
};

// Only the first non-empty list (nulls, then integers, then date-times) is
// reported.
struct TomlError {
  std::variant<NullInToml, IntegerOutOfRange, BadDatetime> error;
  std::string message() const;
  Error to_error() const;
};

// Every float finite, or where they are not.
// `at`: the path of `document` in a bigger one, before every place.
std::optional<NonFiniteFloat> check_json(const Value& document, std::string_view at = {});
// No null (unless `nulls_allowed`: they will be written as a string), no
// integer above the signed range, no date-time that does not parse; or where
// the first of these kinds of offender are.
std::optional<TomlError> check_toml(const Value& document, bool nulls_allowed = false, std::string_view at = {});

// check_json, and the value passes through unchanged, ready for the JSON
// writer.
std::expected<Value, NonFiniteFloat> to_json(Value value);
// check_toml, and the value passes through unchanged, ready for the TOML
// writer.
std::expected<Value, TomlError> to_toml(Value value);
// Every null, in arrays too, becomes a string holding `text`. `value` must
// own what it holds.
void replace_nulls(Value& value, std::string_view text);

// What `value` holds that an output format cannot: for a value the library
// did not make itself.
Facts facts_of(const Value& value);

}  // namespace plyx
