// What every target uses to judge an outcome and to report a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tree/builder.hpp"
#include "plyx/error.hpp"
#include "plyx/value.hpp"

namespace plyx::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Prints "plyx fuzz finding: " + what, then the details, and aborts.
[[noreturn]] void finding(std::string_view what, std::string_view details = {});

// A message a user may be shown: not empty, and valid UTF-8 whatever the
// input held. `stage` names the producer in a finding.
void check_message(std::string_view stage, std::string_view message);
// The same for an error and every cause below it.
void check_error(std::string_view stage, const Error& error);

// A one-line text of everything equality looks at (kinds, number forms,
// float bits, member order), for findings.
std::string dump(const Value& value);

// The tree a TOML text of `table` reads back as: in every table that gets a
// section (the root, sub-tables, elements of arrays of tables) the key lines
// come before the sub-tables and arrays of tables, each group in member
// order. Inline values keep their order.
Value toml_layout(const Value& table);

// The tree the JSON text of `value` reads back as: date-times are strings.
Value json_layout(const Value& value);

// Containers nested in one another, `value` included; a scalar counts 0.
std::size_t nesting(const Value& value);

// Fails unless `a == b`, showing both trees.
void check_equal(std::string_view what, const Value& a, const Value& b);

// As in a run: `read_shared(builder)` builds in an arena of its own, its
// strings pointing into the text. It must give `tree` again, and a copy of
// it must outlive the arena.
template <class ReadShared>
void check_shared_read(std::string_view stage, const Value& tree, ReadShared read_shared) {
  std::optional<Value> copy;
  {
    Arena arena;
    Builder builder(arena);
    auto read = read_shared(builder);
    if (!read) finding(std::string(stage) + " failed where it succeeded without sharing", read.error().message());
    check_equal("a tree pointing into its text differs", tree, *read);
    const Value& shared = *read;
    copy = shared;
  }
  check_equal("a copy made outside the arena differs", tree, *copy);
}

}  // namespace plyx::fuzz
