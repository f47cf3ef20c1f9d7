// One object of 10k to 40k members, read as JSON, read as TOML, and merged
// with a second layer of the same keys. Each size runs twice: with ordinary
// keys, and with keys crafted so that an unkeyed FNV-1a index puts them all in
// the first sixty-fourth of its slots, which turns every lookup into a walk
// along one long run. With the keyed hash both kinds must cost the same and
// grow linearly with the count (items_per_second stays flat).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tree/builder.hpp"
#include "read/json.hpp"
#include "merge/merge.hpp"

#include <memory>
#include "read/toml.hpp"

namespace {

using plyx::Map;
using plyx::Value;

// The hash the map index used before it was keyed; kept here only to find
// keys that collide under it.
std::uint32_t unkeyed_fnv1a(std::string_view key) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The size of the index the map builds for `count` keys.
std::uint32_t index_capacity(std::size_t count) {
  std::uint32_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  return capacity;
}

// `count` short keys ("k" and a number). Crafted keys are the candidates whose
// FNV slot falls below capacity / 64, about one in 64; ordinary keys take
// every 64th candidate, so both kinds have the same lengths.
const std::vector<std::string>& keys(std::size_t count, bool crafted) {
  static std::map<std::pair<std::size_t, bool>, std::vector<std::string>> cache;
  std::vector<std::string>& list = cache[{count, crafted}];
  if (!list.empty()) return list;
  std::uint32_t capacity = index_capacity(count);
  list.reserve(count);
  for (std::uint64_t n = 0; list.size() < count; ++n) {
    std::string key = "k" + std::to_string(n);
    bool take = crafted ? (unkeyed_fnv1a(key) & (capacity - 1)) < capacity / 64 : n % 64 == 0;
    if (take) list.push_back(std::move(key));
  }
  return list;
}

const std::vector<std::string>& keys(const benchmark::State& state) {
  return keys(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
}

void run_read(benchmark::State& state, const std::string& text, bool toml) {
  for (auto _ : state) {
    auto arena = std::make_unique<plyx::Arena>();
    plyx::Builder builder(*arena);
    Value tree;
    if (toml) {
      auto result = plyx::toml::read(text, builder);
      if (!result) {
        state.SkipWithError(result.error().message().c_str());
        return;
      }
      tree = std::move(*result);
    } else {
      auto result = plyx::json::read(text, builder);
      if (!result) {
        state.SkipWithError(result.error().message().c_str());
        return;
      }
      tree = std::move(*result);
    }
    benchmark::DoNotOptimize(tree);
    state.PauseTiming();  // freeing the tree is not reading
    tree = Value();
    arena.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void read_json(benchmark::State& state) {
  std::string text = "{";
  std::size_t i = 0;
  for (const std::string& key : keys(state)) {
    if (i != 0) text += ',';
    text += '"' + key + "\":" + std::to_string(i++);
  }
  text += '}';
  run_read(state, text, false);
}

void read_toml(benchmark::State& state) {
  std::string text;
  std::size_t i = 0;
  for (const std::string& key : keys(state)) text += key + " = " + std::to_string(i++) + '\n';
  run_read(state, text, true);
}

// Two layers of the same keys: the first fills an empty document one key at
// a time, the second looks every key up and replaces its value.
void merge_two_layers(benchmark::State& state) {
  std::vector<Value> layers;
  for (std::int64_t layer = 0; layer < 2; ++layer) {
    Map entries;
    for (const std::string& key : keys(state)) entries.insert(key, Value::integer(layer));
    layers.push_back(Value::object(std::move(entries)));
  }
  for (auto _ : state) {
    state.PauseTiming();  // copying the layers is not merging
    auto arena = std::make_unique<plyx::Arena>();
    std::vector<Value> copies;
    plyx::Builder builder(*arena);
    for (const Value& layer : layers) copies.push_back(builder.copy(layer));
    state.ResumeTiming();
    auto merged = plyx::merge_layers(std::move(copies), {}, builder);
    if (!merged) {
      state.SkipWithError(merged.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(*merged);
    state.PauseTiming();
    merged = Value();
    arena.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Two lists of services merged by name, as `--arrays services=by:name`
// does: the second layer's services are the first's in another order (half
// of them) and new ones (the other half). Linear: the time per element
// stays put as the lists grow.
void merge_by_name(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  auto list = [&](std::size_t first, std::size_t step) {
    plyx::Array services;
    for (std::size_t i = 0; i < n; ++i) {
      Map service;
      service.insert("name", Value::string("service number " + std::to_string(first + i * step)));
      service.insert("port", Value::integer(static_cast<std::int64_t>(i)));
      services.push_back(Value::object(std::move(service)));
    }
    Map root;
    root.insert("services", Value::array(std::move(services)));
    return Value::object(std::move(root));
  };
  std::vector<Value> layers = {list(0, 2), list(n, 1)};
  plyx::MergeOptions options;
  options.arrays.push_back(*plyx::ArrayRule::parse("services=by:name"));
  for (auto _ : state) {
    state.PauseTiming();
    auto arena = std::make_unique<plyx::Arena>();
    std::vector<Value> copies;
    plyx::Builder builder(*arena);
    for (const Value& layer : layers) copies.push_back(builder.copy(layer));
    state.ResumeTiming();
    auto merged = plyx::merge_layers(std::move(copies), options, builder);
    if (!merged) {
      state.SkipWithError(merged.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(*merged);
    state.PauseTiming();
    merged = Value();
    arena.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"keys", "crafted"})->Unit(benchmark::kMillisecond);
  for (std::int64_t count : {10'000, 20'000, 40'000}) {
    for (std::int64_t crafted : {0, 1}) b->Args({count, crafted});
  }
}

BENCHMARK(read_json)->Apply(sizes);
BENCHMARK(read_toml)->Apply(sizes);
BENCHMARK(merge_two_layers)->Apply(sizes);
BENCHMARK(merge_by_name)->ArgName("elements")->Arg(10'000)->Arg(20'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
