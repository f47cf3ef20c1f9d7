// Replays, through the fuzz targets' bodies, every input that ever crashed,
// hung or broke a property of a target (fuzz/regressions/<target>/), and the
// seed corpora (fuzz/corpus/<target>/). A finding aborts the test with the
// target's own account of it; the sanitizer build adds memory errors, leaks
// and undefined behaviour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets.hpp"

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

int replay(const plyx::fuzz::Target& target, const fs::path& file) {
  std::string bytes = read_file(file);
  return target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

struct Regression {
  plyx::fuzz::Target target;
  fs::path file;
};

std::vector<Regression> all_regressions() {
  std::vector<Regression> all;
  for (const plyx::fuzz::Target& target : plyx::fuzz::all_targets()) {
    for (const fs::path& file : files_in(kFuzzDir / "regressions" / target.name)) {
      all.push_back({target, file});
    }
  }
  return all;
}

class Regressions : public testing::TestWithParam<Regression> {};

TEST_P(Regressions, ReplayCleanly) {
  EXPECT_EQ(replay(GetParam().target, GetParam().file), 0);
}

// Parameter names: gtest's own generated code names its parameter `info`.
std::string regression_name(const testing::TestParamInfo<Regression>& param) {
  std::string name = std::string(param.param.target.name) + "_" + param.param.file.filename().string();
  std::ranges::replace_if(name, [](unsigned char c) { return !std::isalnum(c); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Regressions, testing::ValuesIn(all_regressions()), regression_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Regressions);

class Corpus : public testing::TestWithParam<plyx::fuzz::Target> {};

TEST_P(Corpus, ReplaysCleanly) {
  const plyx::fuzz::Target& target = GetParam();
  std::vector<fs::path> files = files_in(kFuzzDir / "corpus" / target.name);
  EXPECT_FALSE(files.empty()) << "no seeds for " << target.name;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(replay(target, file), 0);
  }
}

std::string target_name(const testing::TestParamInfo<plyx::fuzz::Target>& param) {
  return std::string(param.param.name);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Corpus, testing::ValuesIn(plyx::fuzz::all_targets()), target_name);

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
