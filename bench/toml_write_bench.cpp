// TOML output of a generated ~20 MB configuration-like document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "plyx/value.hpp"
#include "read/toml.hpp"
#include "write/toml.hpp"

namespace {

using plyx::Array;
using plyx::Map;
using plyx::Value;

// Builds the document as a tree of values, with no text involved. Containers are filled from the
// inside out and then moved into their parent, so members have to be inserted before that move.
// One seeded engine supplies the contents, so adding or dropping a draw changes what is generated
// after it.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Services, each a table with scalars of every kind, a nested table, spread
  // arrays, an array of tables and the odd string that needs quoting.
  Value document(std::size_t services) {
    Map root;
    root.insert("title", Value::string("generated configuration"));
    root.insert("version", Value::integer(3));
    Map all;
    all.reserve(services);
    for (std::size_t n = 0; n < services; ++n) all.insert("svc-" + std::to_string(n), service());
    root.insert("services", Value::object(std::move(all)));
    return Value::object(std::move(root));
  }

 private:
  Value service() {
    Map s;
    s.insert("name", Value::string(word(6, 20)));
    s.insert("enabled", Value::boolean(pick(2) == 0));
    s.insert("port", Value::integer(static_cast<std::int64_t>(1024 + pick(60000))));
    s.insert("weight", Value::floating(static_cast<double>(pick(100000)) / 1000.0));
    // A whole number held as a float: in TOML, 30.0 and 30 differ in type.
    s.insert("timeout", Value::floating(static_cast<double>(pick(600))));
    s.insert("description", Value::string(sentence()));
    // One digit after "0" and one after "-1" give months 01 to 09 and days 10 to 19, so the date
    // is valid without padding.
    s.insert("created", Value::datetime("2024-0" + std::to_string(1 + pick(9)) + "-1" +
                                        std::to_string(pick(10)) + "T07:32:00Z"));
    // Each of these three is drawn separately and appears in about one service in eight. They
    // bring a backslash, line feeds and double quotes, which a basic TOML string on one line
    // cannot hold unescaped.
    if (pick(8) == 0) s.insert("path", Value::string("C:\\srv\\" + word(4, 10)));
    if (pick(8) == 0) s.insert("motd", Value::string(sentence() + "\n" + sentence() + "\n"));
    if (pick(8) == 0) s.insert("quote", Value::string("say \"" + word(3, 8) + "\""));

    Array tags;
    // count is drawn once, in the initialiser; in the condition it would be drawn again before
    // each step. It is 0 to 5, so the array can be empty.
    for (std::size_t t = 0, count = pick(6); t < count; ++t) tags.push_back(Value::string(word(3, 10)));
    s.insert("tags", Value::array(std::move(tags)));
    Array ports;
    for (std::size_t t = 0, count = 1 + pick(4); t < count; ++t) {
      ports.push_back(Value::integer(static_cast<std::int64_t>(pick(65536))));
    }
    s.insert("ports", Value::array(std::move(ports)));

    Map db;
    db.insert("host", Value::string(word(5, 12) + ".internal"));
    db.insert("pool", Value::integer(static_cast<std::int64_t>(pick(64))));
    Map limits;
    // Quarter steps from 0.25 to 4.0, which a double holds exactly.
    limits.insert("cpu", Value::floating(0.25 * static_cast<double>(1 + pick(16))));
    limits.insert("memory", Value::string(std::to_string(64 * (1 + pick(64))) + "Mi"));
    db.insert("limits", Value::object(std::move(limits)));
    s.insert("db", Value::object(std::move(db)));

    Array backends;
    for (std::size_t b = 0, count = pick(4); b < count; ++b) {
      Map backend;
      backend.insert("address", Value::string("10.0." + std::to_string(pick(256)) + "." +
                                              std::to_string(pick(256))));
      backend.insert("weight", Value::integer(static_cast<std::int64_t>(pick(10))));
      Map health;
      health.insert("path", Value::string("/healthz"));
      health.insert("interval", Value::floating(1.5));
      backend.insert("health", Value::object(std::move(health)));
      backends.push_back(Value::object(std::move(backend)));
    }
    s.insert("backends", Value::array(std::move(backends)));
    return Value::object(std::move(s));
  }

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  // Both ends are included: word(6, 20) takes 6 + pick(15), so 6 to 20 letters. min must not
  // exceed max; with max one less than min, pick(0) would divide by zero.
  std::string word(std::size_t min, std::size_t max) {
    std::string w(min + pick(max - min + 1), ' ');
    for (char& c : w) c = static_cast<char>('a' + pick(26));
    return w;
  }

  // One word and then 3 to 12 more, so 4 to 13 in all.
  std::string sentence() {
    std::string text = word(2, 9);
    for (std::size_t n = 0, count = 3 + pick(10); n < count; ++n) text += " " + word(2, 9);
    return text;
  }

  std::mt19937_64 rng_;
};

// Built once, on the first call, and read by both benchmarks, which therefore write the same tree.
const Value& document() {
  static const Value doc = Generator(42).document(33000);
  return doc;
}

void write_toml(benchmark::State& state, bool pretty) {
  const Value& doc = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string in each iteration, so growing and freeing its buffer are part of the measured
    // time.
    std::string out;
    plyx::toml::write(doc, pretty, out);
    // The tree and the setting stay the same throughout, so the last size can stand for each
    // iteration in the totals below.
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_TomlWritePretty(benchmark::State& state) { write_toml(state, true); }
void BM_TomlWriteCompact(benchmark::State& state) { write_toml(state, false); }

BENCHMARK(BM_TomlWritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TomlWriteCompact)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
