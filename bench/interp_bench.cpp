// Interpolation on generated configurations of about 5, 10 and 20 MB (as
// TOML text): thousands of services whose strings refer to shared defaults,
// to each other in chains, and to environment variables. The time per run
// should grow in proportion to the size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "plyx/env.hpp"
#include "tree/builder.hpp"
#include "interp/interp.hpp"
#include "plyx/value.hpp"

namespace {

using plyx::EnvValue;
using plyx::Map;
using plyx::Value;

class BenchEnv final : public plyx::Env {
 public:
  std::optional<EnvValue> lookup(std::string_view name) const override {
    if (name == "PORT") return EnvValue{"8080", Value::integer(8080)};
    if (name == "REGION") return EnvValue{"eu-west-1", Value::string("eu-west-1")};
    if (name == "TAG") return EnvValue{"blue", Value::string("blue")};
    return std::nullopt;
  }
};

struct Generated {
  Value document;
  std::uint64_t toml_bytes = 0;  // roughly what the document takes as TOML
  std::uint64_t references = 0;
};

// Adds `key = value` to `m` and counts it as one TOML line.
class Builder {
 public:
  explicit Builder(Generated& g) : g_(g) {}
  void put(Map& m, std::string key, Value v, std::size_t text_size) {
    g_.toml_bytes += key.size() + 4 + text_size;
    m.insert(key, std::move(v));
  }
  void str(Map& m, std::string key, const std::string& text) {
    for (std::size_t p = text.find("${"); p != std::string::npos; p = text.find("${", p + 2)) {
      ++g_.references;
    }
    std::size_t size = text.size() + 2;
    put(m, std::move(key), Value::string(text), size);
  }

 private:
  Generated& g_;
};

// About 780 bytes of TOML a service: 6,400 services make ~5 MB.
Generated generate(std::size_t services) {
  Generated g;
  Builder b(g);
  Map root;

  Map defaults;
  b.str(defaults, "host", "internal.example.net");
  b.str(defaults, "region", "${env:REGION}");
  b.put(defaults, "cpu", Value::floating(0.5), 3);
  b.put(defaults, "memory", Value::integer(512), 3);
  b.str(defaults, "root", "/srv/apps");
  root.insert("defaults", Value::object(std::move(defaults)));

  Map all;
  for (std::size_t n = 0; n < services; ++n) {
    std::string name = "svc" + std::to_string(n);
    std::string self = "services." + name;
    Map svc;
    b.str(svc, "name", name);
    b.str(svc, "host", "${defaults.host}");
    b.str(svc, "port", "${env:PORT}");
    b.str(svc, "region", "${defaults.region}");
    b.str(svc, "url", "https://" + name + ".${" + self + ".host}:${" + self + ".port}/api/v1");
    b.str(svc, "data_dir", "${defaults.root}/" + name + "/data");
    b.str(svc, "log_file", "${" + self + ".data_dir}/log/" + name + ".log");
    b.str(svc, "cache_dir", "${" + self + ".data_dir}/cache");
    b.str(svc, "description", "Service " + name + " handles requests for the accounting department.");
    b.str(svc, "owner", "team-" + std::to_string(n % 97) + "@example.com");
    b.put(svc, "replicas", Value::integer(static_cast<std::int64_t>(n % 7 + 1)), 1);
    b.put(svc, "timeout", Value::floating(1.5 + static_cast<double>(n % 10)), 4);
    b.put(svc, "enabled", Value::boolean(n % 3 != 0), 5);
    b.put(svc, "deployed", Value::datetime("2024-05-27T07:32:00Z"), 20);
    plyx::Array tags;
    tags.push_back(Value::string("prod"));
    tags.push_back(Value::string("${env:TAG}"));
    tags.push_back(Value::string("tier-${" + self + ".replicas}"));
    g.references += 2;
    b.put(svc, "tags", Value::array(std::move(tags)), 40);
    Map limits;
    b.str(limits, "cpu", "${defaults.cpu}");
    b.str(limits, "memory", "${defaults.memory}");
    b.str(limits, "summary", "cpu ${" + self + ".limits.cpu}, memory ${" + self + ".limits.memory} MB");
    g.toml_bytes += self.size() + 10;  // the [services.svcN.limits] header
    svc.insert("limits", Value::object(std::move(limits)));
    if (n > 0) b.str(svc, "upstream", "${services.svc" + std::to_string(n - 1) + ".url}");
    g.toml_bytes += self.size() + 3;  // the [services.svcN] header
    all.insert(name, Value::object(std::move(svc)));
  }
  root.insert("services", Value::object(std::move(all)));
  g.document = Value::object(std::move(root));
  return g;
}

void BM_Interpolate(benchmark::State& state) {
  const std::size_t services = 6400 * static_cast<std::size_t>(state.range(0));
  Generated g = generate(services);
  BenchEnv env;
  for (auto _ : state) {
    {
      // As in a run: the document and what resolution builds are the
      // arena's.
      state.PauseTiming();
      plyx::Arena arena;
      plyx::Builder builder(arena);
      Value input = builder.copy(g.document);
      state.ResumeTiming();
      auto result = plyx::interp::interpolate(input, env, builder);
      if (!result) {
        state.SkipWithError(result.error().message().c_str());
        break;
      }
      benchmark::DoNotOptimize(result->kind());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g.toml_bytes));
  state.counters["MB"] = static_cast<double>(g.toml_bytes) / 1e6;
  state.counters["refs"] = static_cast<double>(g.references);
  state.counters["ns/ref"] = benchmark::Counter(
      static_cast<double>(g.references) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Interpolate)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The same documents without --interpolate's work: a plain deep copy, the
// floor that any pass producing a new tree has to pay.
void BM_CopyOnly(benchmark::State& state) {
  const std::size_t services = 6400 * static_cast<std::size_t>(state.range(0));
  Generated g = generate(services);
  for (auto _ : state) {
    Value copy = g.document;
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    copy = Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g.toml_bytes));
}
BENCHMARK(BM_CopyOnly)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
