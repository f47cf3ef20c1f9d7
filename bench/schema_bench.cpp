// Validation against a compiled schema of about thirty keywords (types,
// required keys, enums, ranges, patterns, additionalProperties: false, $refs
// to $defs, arrays of objects), beside building the same document: the
// schema's cost is the difference. Compiling is timed alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "plyx/env.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/schema.hpp"

namespace {

// The literal ends at the first closing parenthesis followed by a quote, so a pattern ending in a
// group would cut it short unless the raw string gets a delimiter. What services() generates must
// satisfy this schema: since additionalProperties is false, a key added there needs a property
// here too.
constexpr std::string_view kSchema = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "type": "object",
  "required": ["services"],
  "properties": {
    "services": {"type": "object", "additionalProperties": {"$ref": "#/$defs/service"}}
  },
  "$defs": {
    "service": {
      "type": "object",
      "required": ["host", "port", "region"],
      "additionalProperties": false,
      "properties": {
        "host": {"type": "string", "pattern": "^[a-z0-9.-]+$", "maxLength": 253},
        "port": {"type": "integer", "minimum": 1, "maximum": 65535},
        "region": {"enum": ["eu-west-1", "us-east-1", "ap-south-1"]},
        "replicas": {"type": "integer", "minimum": 1, "maximum": 100},
        "weight": {"type": "number", "exclusiveMinimum": 0},
        "enabled": {"type": "boolean"},
        "tags": {"type": "array", "items": {"type": "string"}, "uniqueItems": true},
        "endpoints": {"type": "array", "items": {"$ref": "#/$defs/endpoint"}}
      }
    },
    "endpoint": {
      "type": "object",
      "required": ["path"],
      "properties": {"path": {"type": "string", "pattern": "^/"}, "timeout": {"type": "number", "minimum": 0}}
    }
  }
})";

// `services` services, each valid for the schema above.
std::string services(std::size_t count) {
  std::string out = "{\"services\": {";
  for (std::size_t n = 0; n < count; ++n) {
    if (n > 0) out += ", ";
    std::string id = std::to_string(n);
    // The numbers stay within the schema's ranges for any count: ports run from 1024 to 61023 and
    // replicas from 1 to 7. Service 20 gets port 1044 and 20 % 7 + 1 = 7 replicas. The tags
    // differ, as uniqueItems asks, and the second endpoint leaves out the optional timeout.
    out += "\"svc" + id + "\": {\"host\": \"svc" + id + ".internal\", \"port\": " + std::to_string(1024 + n % 60000) +
           ", \"region\": \"eu-west-1\", \"replicas\": " + std::to_string(n % 7 + 1) +
           ", \"weight\": 0.25, \"enabled\": true, \"tags\": [\"api\", \"worker\"], \"endpoints\": [{\"path\": "
           "\"/v1\", \"timeout\": 2.5}, {\"path\": \"/health\"}]}";
  }
  // Closes the services object and the root; a count of zero gives an object with no services.
  return out + "}}";
}

plyx::Request request_of(std::size_t count, bool origins) {
  plyx::Request request;
  request.layers.push_back(plyx::Source::in_memory("services.json", services(count)));
  request.track_origins = origins;
  return request;
}

void BM_Build(benchmark::State& state) {
  plyx::Request request = request_of(static_cast<std::size_t>(state.range(0)), false);
  plyx::MapEnv env;
  for (auto _ : state) {
    // The document is freed at the end of each pass, inside the timing. BM_BuildAndValidate does
    // the same, so that cost drops out of the difference.
    auto document = plyx::build(request, env);
    benchmark::DoNotOptimize(document->root());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.layers[0].text.size()));
}

// Building without origins, as --schema does until a violation needs them,
// then validating.
void BM_BuildAndValidate(benchmark::State& state) {
  plyx::Request request = request_of(static_cast<std::size_t>(state.range(0)), false);
  plyx::MapEnv env;
  // Compiled once, before the loop, so its cost stays out of the passes.
  auto schema = plyx::Schema::compile(plyx::json_or_string(kSchema));
  if (!schema) {
    state.SkipWithError(schema.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    auto document = plyx::build(request, env);
    auto violations = schema->validate(*document);
    // Covers both a validation that could not be carried out and one that found violations. Either
    // would time something other than the accepting path.
    if (!violations || !violations->empty()) {
      state.SkipWithError("the document should be valid");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.layers[0].text.size()));
}

void BM_Compile(benchmark::State& state) {
  // Parsed ahead of the loop, so that only the compiling is timed.
  plyx::Value json = plyx::json_or_string(kSchema);
  for (auto _ : state) {
    auto schema = plyx::Schema::compile(json);
    benchmark::DoNotOptimize(schema.has_value());
  }
}

// Both benchmarks need the same counts, since the schema's cost is read by subtracting one time
// from the other at equal size.
BENCHMARK(BM_Build)->Arg(100)->Arg(20000);
BENCHMARK(BM_BuildAndValidate)->Arg(100)->Arg(20000);
BENCHMARK(BM_Compile);

}  // namespace

BENCHMARK_MAIN();
