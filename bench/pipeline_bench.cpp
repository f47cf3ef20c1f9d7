// Whole requests through the library's one entry, plyx::run, as the program
// makes them but with the layers held in memory: a small merge, a big JSON
// merge to pretty and compact JSON, a big TOML merge to TOML, and a merge with
// interpolation. The whole-program timings beside other tools are in
// bench/scripts/.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plyx/pipeline.hpp"

namespace {

class BenchEnv final : public plyx::Env {
 public:
  std::optional<plyx::EnvValue> lookup(std::string_view name) const override {
    if (name == "REGION") return plyx::EnvValue{"eu-west-1", plyx::Value::string("eu-west-1")};
    return std::nullopt;
  }
};

// A service catalogue of `services` entries, as JSON or TOML; every third
// service of an overlay changes its port and adds a key. With `references`,
// strings refer to other keys and to the environment.
std::string catalogue(std::size_t services, bool toml, bool overlay, bool references) {
  std::string out = toml ? "" : "{\"services\": {";
  for (std::size_t n = 0; n < services; ++n) {
    if (overlay && n % 3 != 0) continue;
    std::string id = std::to_string(n);
    std::string name = "svc" + id;
    std::string port = std::to_string(1024 + n % 60000);
    std::string url = references ? "http://${services." + name + ".host}:${services." + name + ".port}/v1"
                                 : "http://" + name + ".internal:" + port + "/v1";
    std::string region = references ? "${env:REGION}" : "eu-west-1";
    if (toml) {
      out += "[services." + name + "]\n";
      if (overlay) {
        out += "port = " + std::to_string(2048 + n % 60000) + "\nextra = true\n\n";
        continue;
      }
      out += "host = \"" + name + ".internal\"\nport = " + port + "\nurl = \"" + url + "\"\nregion = \"" +
             region + "\"\nreplicas = " + std::to_string(n % 7 + 1) +
             "\nweight = 0.25\nenabled = true\ntags = [\"api\", \"worker\", \"eu\"]\n\n";
      continue;
    }
    if (out.back() != '{') out += ", ";
    out += "\"" + name + "\": {";
    if (overlay) {
      out += "\"port\": " + std::to_string(2048 + n % 60000) + ", \"extra\": true}";
      continue;
    }
    out += "\"host\": \"" + name + ".internal\", \"port\": " + port + ", \"url\": \"" + url +
           "\", \"region\": \"" + region + "\", \"replicas\": " + std::to_string(n % 7 + 1) +
           ", \"weight\": 0.25, \"enabled\": true, \"tags\": [\"api\", \"worker\", \"eu\"]}";
  }
  if (!toml) out += "}}";
  return out;
}

void run(benchmark::State& state, plyx::Request request) {
  std::size_t bytes = 0;
  for (const plyx::Source& source : request.layers) bytes += source.text.size();
  BenchEnv env;
  for (auto _ : state) {
    auto text = plyx::run_to_string(request, env);
    if (!text) {
      state.SkipWithError(text.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

plyx::Request merge_of(std::size_t services, bool toml, bool references = false) {
  const char* ext = toml ? ".toml" : ".json";
  plyx::Request request;
  request.layers = {
      plyx::Source::in_memory(std::string("base") + ext, catalogue(services, toml, false, references)),
      plyx::Source::in_memory(std::string("overlay") + ext, catalogue(services, toml, true, false)),
  };
  request.interpolate = references;
  return request;
}

void BM_SmallMerge(benchmark::State& state) { run(state, merge_of(12, false)); }
BENCHMARK(BM_SmallMerge)->Unit(benchmark::kMicrosecond);

void BM_JsonMerge(benchmark::State& state) {
  plyx::Request request = merge_of(static_cast<std::size_t>(state.range(0)), false);
  request.output.pretty = state.range(1) != 0;
  run(state, std::move(request));
}
BENCHMARK(BM_JsonMerge)->ArgNames({"services", "pretty"})->Args({20000, 1})->Args({20000, 0})->Unit(benchmark::kMillisecond);

void BM_TomlMerge(benchmark::State& state) { run(state, merge_of(static_cast<std::size_t>(state.range(0)), true)); }
BENCHMARK(BM_TomlMerge)->ArgName("services")->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_Interpolated(benchmark::State& state) {
  run(state, merge_of(static_cast<std::size_t>(state.range(0)), false, true));
}
BENCHMARK(BM_Interpolated)->ArgName("services")->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
