// The floor of a merge on this machine: what no program that reads these
// files and writes their merge can go below, measured piece by piece.
//
//   plyx-floor FILE...
//
// Prints one JSON object of seconds, each the best of several runs:
//   touch   mapping every file and reading one byte of each page
//   parse   parsing each JSON file without building anything (simdjson's
//           document parse, when the build found simdjson; absent otherwise
//           and for TOML, which has no reader faster than ours to stand for it)
//   build   plyx's own reading and merging, from files to the merged tree
//   write   writing the merged tree as the files' format, pretty, to nowhere
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/plyx.hpp"

#ifdef PLYX_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

constexpr int kRuns = 5;

template <class F>
double best_of(F&& f) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Mapped afresh each time, as a run of the program maps its files: the pages
// are in the page cache, but each mapping faults them in again.
unsigned touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  ::fstat(fd, &st);
  auto size = static_cast<std::size_t>(st.st_size);
  unsigned sum = 0;
  if (size > 0) {
    void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base != MAP_FAILED) {
      const auto* p = static_cast<const volatile unsigned char*>(base);
      for (std::size_t i = 0; i < size; i += 4096) sum += p[i];
      ::munmap(base, size);
    }
  }
  ::close(fd);
  return sum;
}

class Nowhere final : public plyx::Sink {
 public:
  std::expected<void, plyx::Error> put(std::string_view piece) override {
    bytes += piece.size();
    return {};
  }
  std::size_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) {
    std::fputs("usage: plyx-floor FILE...\n", stderr);
    return 2;
  }
  plyx::Request request;
  for (const std::string& file : files) request.layers.push_back(plyx::Source::file(file));
  request.map_files = true;
  plyx::ProcessEnv env;

  volatile unsigned sink = 0;
  double touched = best_of([&] {
    for (const std::string& file : files) sink = sink + touch(file);
  });

  std::string parse = "null";
#ifdef PLYX_HAVE_SIMDJSON
  bool all_json = std::ranges::all_of(files, [](const std::string& f) { return f.ends_with(".json"); });
  if (all_json) {
    std::vector<simdjson::padded_string> texts;
    for (const std::string& file : files) {
      auto loaded = simdjson::padded_string::load(file);
      if (loaded.error() != simdjson::SUCCESS) return 1;
      texts.push_back(std::move(loaded).value_unsafe());
    }
    simdjson::dom::parser parser;
    bool failed = false;
    double parsed = best_of([&] {
      for (const auto& text : texts) {
        simdjson::dom::element root;
        failed = failed || parser.parse(text).get(root) != simdjson::SUCCESS;
      }
    });
    if (failed) return 1;
    parse = std::to_string(parsed);
  }
#endif

  bool failed = false;
  double built = best_of([&] { failed = failed || !plyx::build(request, env); });
  auto document = plyx::build(request, env);
  if (failed || !document) {
    std::fputs("plyx-floor: the files do not merge\n", stderr);
    return 1;
  }
  Nowhere out;
  double written = best_of([&] {
    if (!plyx::write(*document, plyx::Output{}, out)) failed = true;
  });
  if (failed) return 1;
  std::printf("{\"touch\": %f, \"parse\": %s, \"build\": %f, \"write\": %f, \"output_bytes\": %zu}\n", touched,
              parse.c_str(), built, written, out.bytes / kRuns);
  return 0;
}
