// Replays, through the fuzz targets' bodies, every input that ever crashed,
// hung or broke a property of a target (fuzz/regressions/<target>/), and the
// seed corpora (fuzz/corpus/<target>/). A finding aborts the test with the
// target's own account of it; the sanitizer build adds memory errors, leaks
// and undefined behaviour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "targets.hpp"

namespace plyx::fuzz {

void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

}  // namespace plyx::fuzz

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = PLYX_FUZZ_DIR;

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::ranges::sort(files);
  return files;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A finding aborts the whole test program, so the file is named before it
// runs: the last name printed is the culprit.
void replay_all(const plyx::fuzz::Target& target, const fs::path& dir) {
  for (const fs::path& file : files_in(dir)) {
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    std::string bytes = read_file(file);
    SCOPED_TRACE(file.string());
    EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

// Files are found when the test runs, so a new regression needs no rebuild.
class Replay : public testing::TestWithParam<plyx::fuzz::Target> {};

TEST_P(Replay, Regressions) { replay_all(GetParam(), kFuzzDir / "regressions" / GetParam().name); }

TEST_P(Replay, Seeds) {
  fs::path dir = kFuzzDir / "corpus" / GetParam().name;
  EXPECT_FALSE(files_in(dir).empty()) << "no seeds in " << dir;
  replay_all(GetParam(), dir);
}

// Parameter names: gtest's own generated code names its parameter `info`.
std::string target_name(const testing::TestParamInfo<plyx::fuzz::Target>& param) {
  return std::string(param.param.name);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(plyx::fuzz::all_targets()), target_name);

// A finding filed under a name no target has would never be replayed.
TEST(FuzzLayout, EveryDirectoryNamesATarget) {
  for (const char* kind : {"regressions", "corpus"}) {
    if (!fs::is_directory(kFuzzDir / kind)) continue;
    for (const auto& entry : fs::directory_iterator(kFuzzDir / kind)) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(std::ranges::any_of(plyx::fuzz::all_targets(),
                                      [&](const plyx::fuzz::Target& t) { return t.name == name; }))
          << entry.path();
    }
  }
}

}  // namespace
