// The TOML reader on a generated ~20 MB document, beside toml++ when the
// benchmark build finds it. Both time the parse alone: each tree is
// destroyed with the timer paused. The document sticks to what both readers accept
// (TOML 1.0 syntax), and mixes what real configuration holds: tables,
// arrays of tables, inline tables, strings with escapes, numbers and
// date-times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "tree/builder.hpp"
#include "read/toml.hpp"

#include <memory>

#ifdef PLYX_HAVE_TOMLPLUSPLUS
#include <toml++/toml.h>
#endif

namespace {

// Appends sections to one string: a section's kind follows from its number, its contents mostly
// from a seeded random engine. document() goes round service, region, service, matrix until the
// target is reached, so every second section is a service. The number is also part of the region
// and matrix table names, which keeps them unique: TOML refuses a table defined twice.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::string document(std::size_t target_bytes) {
    std::string out;
    out.reserve(target_bytes + 4096);
    out += "# generated benchmark document\n";
    out += "title = \"plyx benchmark\"\nversion = 3\nupdated = 2024-05-06T07:08:09Z\n\n";
    // The size is checked only between sections, so the last one is finished whole and the text
    // ends a little past the target; the extra 4096 bytes reserved above leave room for that.
    for (std::size_t n = 0; out.size() < target_bytes; ++n) {
      switch (n % 4) {
        case 0: service(out, n); break;
        case 1: region(out, n); break;
        case 2: service(out, n); break;
        default: matrix(out, n); break;
      }
    }
    return out;
  }

 private:
  // Gives 0 to bound - 1; bound is the divisor and must not be 0.
  std::uint64_t pick(std::uint64_t bound) { return rng_() % bound; }

  std::string word() {
    static const char* const kWords[] = {"alpha", "beta",  "gamma", "delta",  "edge",
                                         "core",  "cache", "proxy", "worker", "gateway",
                                         "east",  "west",  "blue",  "green",  "canary"};
    return kWords[pick(sizeof kWords / sizeof kWords[0])];
  }

  void text(std::string& out) {
    out += '"';
    std::size_t words = 2 + pick(8);
    for (std::size_t i = 0; i < words; ++i) {
      if (i > 0) out += ' ';
      out += word();
    }
    // The doubled backslashes put TOML escapes in the text, not the characters themselves, so the
    // reader has to decode them.
    switch (pick(4)) {
      case 0: out += " \\\"quoted\\\""; break;
      case 1: out += "\\n\\tsecond line"; break;
      case 2: out += " caf\\u00e9"; break;
      default: break;
    }
    out += '"';
  }

  // Days stop at 28 so that they fit every month, February included. The default ending leaves out
  // the offset, which makes a local date-time.
  void datetime(std::string& out) {
    char buf[40];
    int len = std::snprintf(buf, sizeof buf, "20%02d-%02d-%02dT%02d:%02d:%02d",
                            static_cast<int>(pick(30)), static_cast<int>(1 + pick(12)),
                            static_cast<int>(1 + pick(28)), static_cast<int>(pick(24)),
                            static_cast<int>(pick(60)), static_cast<int>(pick(60)));
    out.append(buf, static_cast<std::size_t>(len));
    switch (pick(3)) {
      case 0: out += 'Z'; break;
      case 1: out += ".250+02:00"; break;
      default: break;
    }
  }

  void service(std::string& out, std::size_t n) {
    out += "[[services]]\n";
    out += "name = \"service-" + std::to_string(n) + "\"\n";
    // Depends on n alone: 127 * 7919 = 1005713 gives 5710.
    out += "id = " + std::to_string(n * 7919 % 1000003) + "\n";
    out += std::string("enabled = ") + (pick(2) ? "true" : "false") + "\n";
    out += "weight = " + std::to_string(pick(1000)) + "." + std::to_string(pick(100)) + "\n";
    out += "created = ";
    datetime(out);
    out += "\ndescription = ";
    text(out);
    out += "\ntags = [\"" + word() + "\", \"" + word() + "\", \"" + word() + "\"]\n";
    out += "limits = { cpu = " + std::to_string(1 + pick(16)) + ", memory = \"" +
           std::to_string(128 * (1 + pick(32))) + "Mi\", burst = 1.5 }\n";
    out += "ports = [" + std::to_string(8000 + pick(1000)) + ", " + std::to_string(9000 + pick(1000)) +
           "]\n";
    // Opens the env table of the latest [[services]] element. Keys below this header belong to
    // env, so the service's own keys have to come before it.
    out += "\n[services.env]\n";
    out += "LOG_LEVEL = \"info\"\nREGION = \"" + word() + "\"\nMAX_CONNECTIONS = " +
           std::to_string(pick(100000)) + "\n";
    out += "health.path = \"/healthz\"\nhealth.interval = \"" + std::to_string(5 + pick(55)) + "s\"\n\n";
  }

  void region(std::string& out, std::size_t n) {
    out += "[regions.r" + std::to_string(n) + "]\n";
    out += "# region " + std::to_string(n) + "\n";
    out += "zone = '" + word() + "-" + std::to_string(pick(10)) + "'\n";
    out += "replicas = " + std::to_string(pick(50)) + "\n";
    out += "threshold = " + std::to_string(pick(100)) + "e-" + std::to_string(pick(5)) + "\n";
    // 10 to 98 is two decimal digits, which are hexadecimal digits too, as in 0x42ff_ff.
    out += "mask = 0x" + std::to_string(10 + pick(89)) + "ff_ff\n";
    out += "maintenance = ";
    datetime(out);
    out += "\nwindow = 0" + std::to_string(pick(10)) + ":30:00\n";
    // TOML 1.0 allows line breaks and a final comma in an array but not in an inline table, so
    // each owner stays on one line.
    out += "owners = [\n  { name = \"" + word() + "\", team = \"" + word() + "\" },\n  { name = \"" +
           word() + "\", team = \"" + word() + "\" },\n]\n\n";
  }

  void matrix(std::string& out, std::size_t n) {
    out += "[matrix.m" + std::to_string(n) + "]\n";
    out += "values = [";
    for (int i = 0; i < 12; ++i) {
      if (i > 0) out += ", ";
      // The cast comes before the subtraction: pick() is unsigned, and 5 - 1000000 would wrap
      // around instead of giving -999995.
      out += std::to_string(static_cast<std::int64_t>(pick(2000000)) - 1000000);
    }
    out += "]\nnested = [[1, 2], [3, 4], [\"five\", 6.0]]\n";
    out += "long_text = \"\"\"\nThis is a multi-line string\nspanning lines in matrix " +
           std::to_string(n) + ".\"\"\"\n\n";
  }

  std::mt19937_64 rng_;
};

// Built on the first call, then shared. The benchmarks call it before their loops, so generating
// the text is not timed.
const std::string& document() {
  static const std::string doc = Generator(20240506).document(20u << 20);
  return doc;
}

void BM_TomlRead_Plyx(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto arena = std::make_unique<plyx::Arena>();
    plyx::Builder builder(*arena);
    auto value = plyx::toml::read(doc, builder);
    if (!value) {
      state.SkipWithError(value.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    // The value goes before the arena its builder was given, in case it refers to memory there.
    // Left to the end of the loop body, both would be destroyed with the timer running.
    value = plyx::Value();
    arena.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_TomlRead_Plyx)->Unit(benchmark::kMillisecond);

#ifdef PLYX_HAVE_TOMLPLUSPLUS
void BM_TomlRead_TomlPlusPlus(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // Declared outside the try block so that the tree outlives it and can be emptied below while
    // the timer is paused.
    toml::table table;
    try {
      table = toml::parse(doc);
      benchmark::DoNotOptimize(table);
    } catch (const toml::parse_error& e) {
      state.SkipWithError(e.what());
      break;
    }
    state.PauseTiming();
    table = toml::table();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_TomlRead_TomlPlusPlus)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
