// The bodies of the fuzz targets, shared by the libFuzzer entry points and by
// the unit test that replays every input that ever failed.
//
// A target returns 0 for every input whose handling is sound: a clean result
// or a clean error. Anything else (a broken round trip, a malformed error, an
// escaping exception) prints what went wrong on stderr and aborts, which
// libFuzzer records as a crash and a replaying test as a failure. Memory
// errors, leaks and undefined behaviour are left to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plyx::fuzz {

using TargetFn = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;  // also the directory of its corpus and regressions
  TargetFn run;
};

// The JSON reader; a document it accepts is written pretty and compact, and
// each text must read back to an equal tree.
int json(const std::uint8_t* data, std::size_t size);
// The TOML reader; a document it accepts must pass the TOML output
// conversion, be written pretty and compact, and each text must read back to
// an equal tree.
int toml(const std::uint8_t* data, std::size_t size);
// Key paths: parsing, rendering back, narrowing to keys, lookup, --set
// expressions and the layers built from them.
int path(const std::uint8_t* data, std::size_t size);
// The reference scanner: its pieces put together give the text back.
int scan(const std::uint8_t* data, std::size_t size);
// One whole run in process: two layers, --set expressions and an environment
// value taken from the input, merged, interpolated and emitted as both JSON
// and TOML.
int pipeline(const std::uint8_t* data, std::size_t size);
// JSON Schema: a schema and a value from the input, compiled and validated.
int schema(const std::uint8_t* data, std::size_t size);

std::span<const Target> all_targets();

}  // namespace plyx::fuzz
