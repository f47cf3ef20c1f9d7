// The JSON reader and writer on a generated, config-like document of a few
// MB. Next to our reader, when available: simdjson's DOM parse followed by
// building the same Value tree from it, the reference the reader is measured
// against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tree/builder.hpp"
#include "read/json.hpp"
#include "write/json.hpp"

#ifdef PLYX_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using plyx::Array;
using plyx::Map;
using plyx::Value;

// Seeded, so every run measures the same text.
class Generator {
 public:
  // Every value this class makes draws from the one engine, so the text depends on the seed and on
  // the order and number of draws. Adding, removing or moving a draw changes all that is generated
  // after it.
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  Value document(std::size_t services) {
    Map root;
    root.insert("version", Value::integer(3));
    root.insert("environment", Value::string("production"));
    Map all;
    for (std::size_t i = 0; i < services; ++i) all.insert(name("svc-", i), service(i));
    root.insert("services", Value::object(std::move(all)));
    return Value::object(std::move(root));
  }

 private:
  // Gives 0 to n - 1, so `n` must not be zero. It costs one draw: pick(40) on a draw of 83 gives
  // 3.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  // True for remainders below `percent`: chance(20) holds for 0 to 19 of 0 to 99.
  bool chance(unsigned percent) { return rng_() % 100 < percent; }

  static std::string name(std::string_view prefix, std::size_t i) {
    std::string s(prefix);
    s += std::to_string(i);
    return s;
  }

  std::string word() {
    static constexpr std::string_view kWords[] = {
        "api",     "worker", "cache",  "db",        "primary", "replica", "eu-west", "us-east",
        "metrics", "queue",  "ingest", "scheduler", "gateway", "auth",    "billing", "search"};
    return std::string(kWords[pick(std::size(kWords))]);
  }

  std::string text() {
    std::string s = word();
    // Two to eleven more words, so a text has three to twelve.
    std::size_t n = 2 + pick(10);
    for (std::size_t i = 0; i < n; ++i) s += ' ' + word();
    // The quotes and the newline must be escaped in JSON, so about a tenth of the texts take the
    // reader and writer through escapes. The next line does the same for two- and three-byte UTF-8
    // sequences, independently, so a few texts have both.
    if (chance(10)) s += " \"quoted\"\n";
    if (chance(10)) s += " caf\xc3\xa9 \xe2\x82\xac";
    return s;
  }

  Value service(std::size_t i) {
    Map m;
    m.insert("name", Value::string(word() + "-" + std::to_string(i)));
    m.insert("image", Value::string("registry.example.com/team/" + word() + ":1." + std::to_string(pick(40))));
    m.insert("replicas", Value::integer(static_cast<std::int64_t>(1 + pick(12))));
    m.insert("port", Value::integer(static_cast<std::int64_t>(1024 + pick(60000))));
    m.insert("enabled", Value::boolean(chance(80)));
    // At most three decimals: a pick of 12345 gives 12.345. The weight below is a full-precision
    // double instead, which can need up to 17 significant digits, so short and long numbers both
    // occur.
    m.insert("timeout", Value::floating(static_cast<double>(pick(100000)) / 1000.0));
    m.insert("weight", Value::floating(std::uniform_real_distribution<double>(0, 1)(rng_)));
    // The word is drawn only when the owner is not null, so the two outcomes advance the engine by
    // different amounts.
    m.insert("owner", chance(20) ? Value::null() : Value::string(word() + "@example.com"));
    m.insert("description", Value::string(text()));
    Map env;
    std::size_t vars = 3 + pick(10);
    for (std::size_t k = 0; k < vars; ++k) {
      std::string key = word();
      // Makes an environment-style name: "eu-west" becomes "EU_WEST". The number added below keeps
      // keys distinct when the same word is drawn twice, as in "API_0" and "API_4".
      for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : '_');
      key += "_" + std::to_string(k);
      env.insert(key, chance(30) ? Value::integer(static_cast<std::int64_t>(pick(1u << 20)))
                                      : Value::string(word() + "://" + word() + ".internal:" +
                                                      std::to_string(pick(65536))));
    }
    m.insert("env", Value::object(std::move(env)));
    Array tags;
    // Zero to five tags, so some arrays are empty, and a word may repeat within one.
    std::size_t ntags = pick(6);
    for (std::size_t k = 0; k < ntags; ++k) tags.push_back(Value::string(word()));
    m.insert("tags", Value::array(std::move(tags)));
    Map limits;
    // Quarter steps from 0.25 to 4, each exact in binary.
    limits.insert("cpu", Value::floating(static_cast<double>(1 + pick(16)) / 4.0));
    // A power of two from 128 to 4096: a pick of 3 gives 128 << 3, or "1024Mi".
    limits.insert("memory", Value::string(std::to_string(128 << pick(6)) + "Mi"));
    m.insert("limits", Value::object(std::move(limits)));
    Array endpoints;
    std::size_t nend = 1 + pick(4);
    for (std::size_t k = 0; k < nend; ++k) {
      Map e;
      e.insert("path", Value::string("/v1/" + word() + "/" + word()));
      e.insert("method", Value::string(chance(70) ? "GET" : "POST"));
      e.insert("timeout_ms", Value::integer(static_cast<std::int64_t>(50 + pick(5000))));
      e.insert("retries", Value::integer(static_cast<std::int64_t>(pick(5))));
      endpoints.push_back(Value::object(std::move(e)));
    }
    m.insert("endpoints", Value::array(std::move(endpoints)));
    return Value::object(std::move(m));
  }

  std::mt19937_64 rng_;
};

// About 5 MB of pretty JSON.
const Value& sample_tree() {
  // Built on the first call and kept until the program ends, so the references handed out stay
  // valid and all benchmarks share one tree.
  static const Value tree = Generator(20240601).document(5000);
  return tree;
}

const std::string& sample_text(bool pretty) {
  // The first call writes both forms, whichever was asked for. Callers take the text before their
  // timing loop, so neither the generating nor this writing is measured.
  static const std::string pretty_text = [] {
    std::string s;
    plyx::json::write(sample_tree(), true, s);
    return s;
  }();
  static const std::string compact_text = [] {
    std::string s;
    plyx::json::write(sample_tree(), false, s);
    return s;
  }();
  return pretty ? pretty_text : compact_text;
}

// An argument of 1 reads the pretty text, 0 the compact one. Both hold the same tree.
void read_plyx(benchmark::State& state) {
  const std::string& text = sample_text(state.range(0) != 0);
  // One untimed read first, so that the heap's first growth is not counted:
  // it would be counted for whichever benchmark runs first.
  {
    plyx::Arena first;
    plyx::Builder builder(first);
    (void)plyx::json::read(text, builder);
  }
  for (auto _ : state) {
    // Each pass builds into an arena of its own, never on top of an earlier tree. The result is
    // declared after the arena and so is destroyed before it.
    plyx::Arena arena;
    plyx::Builder builder(arena);
    auto result = plyx::json::read(text, builder);
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(*result);
    state.PauseTiming();  // freeing the tree is not reading
    result = Value();
    state.ResumeTiming();
  }
  // The rate counts input bytes. Compact text carries the same tree in fewer of them, so compare
  // times, not rates, between the two forms.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_plyx)->ArgName("pretty")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

#ifdef PLYX_HAVE_SIMDJSON

// Copies the element and everything below it into a Value, recursing once per nesting level.
// Elements are views into the parser's own document, so the parser must stay alive and parse
// nothing else until this returns. Each value_unsafe() relies on the case label having just
// established the type.
Value from_simdjson(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      simdjson::dom::array array = element.get_array().value_unsafe();
      Array elements;
      // simdjson keeps the count with the array, so reserving needs no extra walk over the
      // elements.
      elements.reserve(array.size());
      for (simdjson::dom::element child : array) elements.push_back(from_simdjson(child));
      return Value::array(std::move(elements));
    }
    case element_type::OBJECT: {
      simdjson::dom::object object = element.get_object().value_unsafe();
      Map members;
      members.reserve(object.size());
      for (simdjson::dom::key_value_pair field : object) members.insert(field.key, from_simdjson(field.value));
      return Value::object(std::move(members));
    }
    case element_type::INT64: return Value::integer(element.get_int64().value_unsafe());
    // simdjson gives this type only to integers too large for a signed 64-bit one, such as
    // 9223372036854775808; smaller ones arrive as INT64.
    case element_type::UINT64: return Value::uinteger(element.get_uint64().value_unsafe());
    case element_type::DOUBLE: return Value::floating(element.get_double().value_unsafe());
    case element_type::STRING: return Value::string(element.get_string().value_unsafe());
    case element_type::BOOL: return Value::boolean(element.get_bool().value_unsafe());
    case element_type::NULL_VALUE: return Value::null();
  }
  return Value::null();
}

void read_simdjson_tree(benchmark::State& state) {
  const std::string& text = sample_text(state.range(0) != 0);
  // simdjson may read some bytes past the end of its input, so it needs a padded copy. The copy is
  // made once, outside the timing.
  simdjson::padded_string padded(text);
  // Kept across passes: the untimed parse below grows its buffers, and the timed ones reuse them.
  simdjson::dom::parser parser;
  {
    simdjson::dom::element root;
    // A failure here is passed over, since the first timed pass meets the same error and reports
    // it.
    if (parser.parse(padded).get(root) == simdjson::SUCCESS) (void)from_simdjson(root);
  }
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson failed");
      return;
    }
    Value tree = from_simdjson(root);
    benchmark::DoNotOptimize(tree);
    // Freeing the tree is left out, as in read_plyx, so that the two can be compared.
    state.PauseTiming();
    tree = Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_simdjson_tree)->ArgName("pretty")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// simdjson's parse alone, without a tree: the floor nothing that builds one
// can reach.
void read_simdjson_dom_only(benchmark::State& state) {
  const std::string& text = sample_text(state.range(0) != 0);
  simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson failed");
      return;
    }
    // The root is only a view, but making it escape keeps the compiler from dropping the parse.
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_simdjson_dom_only)->ArgName("pretty")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

#endif

void write_plyx(benchmark::State& state) {
  bool pretty = state.range(0) != 0;
  const Value& tree = sample_tree();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string each pass, so growing it from empty is part of the measured cost.
    std::string out;
    plyx::json::write(tree, pretty, out);
    // Every pass writes the same text, so the last size stands for all of them in the rate below.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(write_plyx)->ArgName("pretty")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
