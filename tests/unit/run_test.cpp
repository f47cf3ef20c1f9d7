#include "run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include "plyx/format.hpp"
#include "plyx/merge.hpp"
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace plyx::cli {
namespace {

TEST(ChooseOutputFormat, ForcedOrTheOneFormatOrJson) {
  using F = Format;
  struct Row {
    std::optional<F> forced;
    std::vector<F> formats;
    F expected;
  };
  const Row rows[] = {
      {std::nullopt, {}, F::Json},
      {std::nullopt, {F::Toml}, F::Toml},
      {std::nullopt, {F::Toml, F::Toml, F::Toml}, F::Toml},
      {std::nullopt, {F::Json, F::Json}, F::Json},
      {F::Toml, {}, F::Toml},
      {F::Json, {F::Toml, F::Toml}, F::Json},
      {F::Toml, {F::Json, F::Toml}, F::Toml},
  };
  for (const Row& row : rows) {
    auto chosen = choose_output_format(row.forced, row.formats);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, row.expected);
  }
}

TEST(ChooseOutputFormat, MixedFormatsNameThemInOrderOfFirstAppearance) {
  auto json_first = choose_output_format(std::nullopt, std::vector{Format::Json, Format::Json, Format::Toml});
  ASSERT_FALSE(json_first.has_value());
  EXPECT_EQ(json_first.error().message(),
            "inputs mix json and toml formats; -f is required to choose the output format\n"
            "help: pass -f json or -f toml");
  EXPECT_EQ(json_first.error().cause(), nullptr);
  auto toml_first = choose_output_format(std::nullopt, std::vector{Format::Toml, Format::Json});
  ASSERT_FALSE(toml_first.has_value());
  EXPECT_TRUE(toml_first.error().message().starts_with("inputs mix toml and json formats;"));
}

class WriteDocument : public testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(WriteDocument, AReaderThatLeftIsNoFailure) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_TRUE(write_document("{}\n", fds[1]).has_value());
  close(fds[1]);
}

TEST_F(WriteDocument, ADescriptorThatIsNotOpenSwallowsTheText) {
  int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  close(fd);  // now certainly not open
  EXPECT_TRUE(write_document("{}\n", fd).has_value());
}

TEST_F(WriteDocument, AnyOtherFailureCarriesTheOsError) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  auto written = write_document("{}\n", fd);
  close(fd);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "writing to stdout");
  ASSERT_NE(written.error().cause(), nullptr);
  EXPECT_EQ(written.error().cause()->message(), "No space left on device (os error 28)");
}

TEST_F(WriteDocument, WritesEveryByteThroughAPipe) {
  // Bigger than a pipe's buffer, so the writer must wait for the reader.
  std::string text(1 << 20, 'x');
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(fds[1]);
    std::size_t total = 0;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
    _exit(total == (1u << 20) ? 0 : 1);
  }
  close(fds[0]);
  EXPECT_TRUE(write_document(text, fds[1]).has_value());
  close(fds[1]);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

PathLeaf leaf(std::string_view text) { return *PathLeaf::from_str(text); }

std::string keys(std::size_t n) {
  std::string path = "k";
  for (std::size_t i = 1; i < n; ++i) path += ".k";
  return path;
}

TEST(BuildSetLayers, OneLayerPerSetInOrder) {
  auto layers = build_set_layers({leaf("a.b=x"), leaf("c=y")});
  ASSERT_TRUE(layers.has_value());
  ASSERT_EQ(layers->size(), 2u);
  const Value* b = (*layers)[0].as_object().find("a")->as_object().find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->as_string(), "x");
  EXPECT_EQ((*layers)[1].as_object().find("c")->as_string(), "y");
}

TEST(BuildSetLayers, TheFirstIndexStopsTheStepWithTheSetHint) {
  auto layers = build_set_layers({leaf("a=1"), leaf("s[007].h=1"), leaf(keys(200) + "=1")});
  ASSERT_FALSE(layers.has_value());
  EXPECT_EQ(layers.error().message(),
            "`s[7].h` contains an array index; merge paths take keys only\n"
            "help: --set takes KEY.PATH=VALUE; an index like servers[0] can be read\n"
            "      by a ${...} reference but never written \u2014 put the value in a file instead");
}

TEST(BuildSetLayers, APathNestsAtMostAsDeepAsAJsonDocument) {
  EXPECT_TRUE(build_set_layers({leaf(keys(127) + "=1")}).has_value());
  auto deep = build_set_layers({leaf(keys(128) + "=1")});
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(),
            "`k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k...` nests deeper "
            "than 127 levels");
  // Far too long for one argument of a real command line, but the run must
  // not build (and then tear down) a tree this deep.
  auto very_deep = build_set_layers({leaf(keys(100000) + "=1")});
  ASSERT_FALSE(very_deep.has_value());
  EXPECT_TRUE(very_deep.error().message().ends_with("nests deeper than 127 levels"));
}

TEST(BuildSetLayers, TheValueNestsOnItsOwnBound) {
  // Anything that reads as a JSON layer is a valid value at any path within
  // the path's bound; past the reader's own bound it is a string.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  auto deepest = build_set_layers({leaf(keys(127) + "=" + nested(127))});
  ASSERT_TRUE(deepest.has_value());
  const Value* v = &(*deepest)[0];
  for (int i = 0; i < 127; ++i) v = v->as_object().find("k");
  EXPECT_TRUE(v->is_array());
  auto too_deep = build_set_layers({leaf("k=" + nested(128))});
  ASSERT_TRUE(too_deep.has_value());
  EXPECT_EQ((*too_deep)[0].as_object().find("k")->as_string(), nested(128));
}

TEST(BuildSetLayers, ALongKeyIsCutAtACharacterBoundary) {
  std::string key = "x";
  for (int i = 0; i < 40; ++i) key += "\u00e9";  // two bytes each
  auto deep = build_set_layers({leaf(key + "." + keys(127) + "=1")});
  ASSERT_FALSE(deep.has_value());
  std::string expected = "`x";
  for (int i = 0; i < 31; ++i) expected += "\u00e9";
  EXPECT_EQ(deep.error().message(), expected + "...` nests deeper than 127 levels");
}

// Runs the whole program in this process with stdout and stderr in files.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

std::string read_file(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

Ran run_in_process(std::vector<std::string> args) {
  std::vector<std::string_view> argv{"plyx"};
  argv.insert(argv.end(), args.begin(), args.end());
  char out_name[] = "/tmp/plyx-run-out-XXXXXX";
  char err_name[] = "/tmp/plyx-run-err-XXXXXX";
  int out = mkstemp(out_name);
  int err = mkstemp(err_name);
  unlink(out_name);
  unlink(err_name);
  int in = open("/dev/null", O_RDONLY);
  int status = run(argv, Io{in, out, err});
  close(in);
  return Ran{status, read_file(out), read_file(err)};
}

TEST(Run, AHundredThousandKeySetPathFailsCleanly) {
  Ran r = run_in_process({"--set", keys(100000) + "=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: `k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k...` nests "
            "deeper than 127 levels\n");
}

// Layers of several megabytes make the run ready the allocator for big trees
// before each parse, twice here; what it prints must not depend on that.
TEST(Run, BigLayersMergeLikeSmallOnes) {
  std::string base = "{\"services\": {";
  std::string overlay = "{\"services\": {";
  for (int i = 0; i < 60000; ++i) {
    std::string n = std::to_string(i);
    if (i > 0) base += ", ";
    base += "\"svc" + n + "\": {\"port\": " + n + ", \"name\": \"service number " + n +
            " of many\", \"tags\": [\"a\", \"b\", 1.5, null, true]}";
    if (i % 3 == 0) {
      if (i > 0) overlay += ", ";
      overlay += "\"svc" + n + "\": {\"port\": \"" + n + "\", \"extra\": {\"deep\": [" + n + "]}}";
    }
  }
  base += "}}";
  overlay += "}}";
  ASSERT_GT(base.size(), std::size_t{4} << 20);
  ASSERT_GT(overlay.size(), std::size_t{1} << 20);

  char dir_name[] = "/tmp/plyx-run-big-XXXXXX";
  ASSERT_NE(mkdtemp(dir_name), nullptr);
  const std::string dir = dir_name;
  auto write = [](const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  };
  write(dir + "/base.json", base);
  write(dir + "/overlay.json", overlay);

  std::vector<Value> layers;
  for (const std::string* text : {&base, &overlay}) {
    auto value = parse(Format::Json, *text, "layer");
    ASSERT_TRUE(value.has_value());
    layers.push_back(std::move(*value));
  }
  auto merged = merge_layers(std::move(layers), MergeOptions{});
  ASSERT_TRUE(merged.has_value());
  auto expected = emit(std::move(*merged), Format::Json, true, std::nullopt);
  ASSERT_TRUE(expected.has_value());

  for (int round = 0; round < 2; ++round) {
    Ran r = run_in_process({dir + "/base.json", dir + "/overlay.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == *expected) << "output differs, " << r.out.size() << " bytes";
  }
  unlink((dir + "/base.json").c_str());
  unlink((dir + "/overlay.json").c_str());
  rmdir(dir.c_str());
}

TEST(Run, UsageErrorsAndHelpGoToTheirStreams) {
  Ran usage = run_in_process({"--strict=1"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_TRUE(usage.err.starts_with("error: ")) << usage.err;

  Ran help = run_in_process({"missing.json", "--set", "a[0]=1", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, short_help());
  EXPECT_EQ(help.err, "");

  Ran version = run_in_process({"missing.json", "-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "plyx 0.3.0\n");
  EXPECT_EQ(version.err, "");
}

}  // namespace
}  // namespace plyx::cli
