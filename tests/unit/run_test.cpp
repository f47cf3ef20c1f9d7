#include "run.hpp"

#include "origins.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace plyx::cli {
namespace {

class DescriptorSinkTest : public testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(DescriptorSinkTest, AReaderThatLeftIsNoFailure) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  DescriptorSink sink(fds[1]);
  EXPECT_TRUE(sink.put("{\n").has_value());
  EXPECT_TRUE(sink.put("}\n").has_value());  // the rest is dropped quietly
  close(fds[1]);
}

TEST_F(DescriptorSinkTest, ADescriptorThatIsNotOpenSwallowsTheText) {
  int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  close(fd);  // now certainly not open
  EXPECT_TRUE(DescriptorSink(fd).put("{}\n").has_value());
}

TEST_F(DescriptorSinkTest, AnyOtherFailureCarriesTheOsError) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  auto written = DescriptorSink(fd).put("{}\n");
  close(fd);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "writing to stdout");
  ASSERT_NE(written.error().cause(), nullptr);
  EXPECT_EQ(written.error().cause()->message(), "No space left on device (os error 28)");
}

TEST_F(DescriptorSinkTest, WritesEveryByteThroughAPipe) {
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
  EXPECT_TRUE(DescriptorSink(fds[1]).put(text).has_value());
  close(fds[1]);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ClaimStandardDescriptors, AClosedOneIsHeldSoThatNoFileTakesItsNumber) {
  // In a child: the test's own descriptors stay as they are.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(0);
    close(2);
    Io io = claim_standard_descriptors();
    bool held = fcntl(0, F_GETFD) != -1 && fcntl(2, F_GETFD) != -1;
    int next = open("/dev/null", O_RDONLY);
    _exit(io.in == -1 && io.out == 1 && io.err == -1 && held && next > 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string keys(std::size_t n) {
  std::string path = "k";
  for (std::size_t i = 1; i < n; ++i) path += ".k";
  return path;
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

  Request in_memory;
  in_memory.layers = {Source::in_memory("base.json", base), Source::in_memory("overlay.json", overlay)};
  auto expected = run_to_string(in_memory, ProcessEnv());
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

// The comments of --annotate change nothing of the document: its text reads
// back as the plain TOML output does, through strings holding `#` and
// quotes, multi-line strings, arrays of tables within arrays of tables,
// nested arrays, an override's value and a layer big enough to be mapped.
TEST(Run, AnnotatedTomlReadsBackAsThePlainDocument) {
  char dir_name[] = "/tmp/plyx-run-annotate-XXXXXX";
  ASSERT_NE(mkdtemp(dir_name), nullptr);
  const std::string dir = dir_name;
  auto write = [](const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  };
  std::string big = "{\"services\": {";
  for (int i = 0; i < 2000; ++i) {
    std::string n = std::to_string(i);
    if (i > 0) big += ", ";
    big += "\"svc" + n + "\": {\"port\": " + n + ", \"tags\": [\"a#b\", \"c\"], \"note\": \"x  # not a comment\"}";
  }
  big += "}, \"proxy\": \"http://proxy\"}";
  ASSERT_GE(big.size(), std::size_t{64} << 10);
  write(dir + "/big.json", big);
  write(dir + "/tricky.toml", R"toml(# A comment of the source, which the output does not keep.
"key # with hash" = "value # not a comment"
literal = 'C:\path # still text'
ml = """
line one # text
  "quoted" \""" and more
"""
raw = '''
# not a comment either
'''
when = 1979-05-27T07:32:00-08:00
big = inf
empty = {}
nested = [[1, 2], ["a", {b = 3}]]

[a."b.c"]
x = 1

[[fleet]]
name = "one"
[[fleet.engines]]
kind = "ion"
[[fleet.engines]]
kind = "warp # drive"

[[fleet]]
name = "two"
)toml");
  const std::vector<std::string> args = {dir + "/big.json", dir + "/tricky.toml",
                                         "--set", R"(extra={"k": [1, {"m": "# two"}]})",
                                         "--set", "proxy=null",
                                         "--set", "services.svc7.port=8",
                                         "--null-as=none", "-f", "toml"};
  Ran plain = run_in_process(args);
  std::vector<std::string> annotating = args;
  annotating.push_back("--annotate");
  Ran annotated = run_in_process(annotating);
  for (const char* name : {"/big.json", "/tricky.toml"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(annotated.status, 0) << annotated.err;
  EXPECT_NE(annotated.out.find("\nport = 8  # --set services.svc7.port=8\n"), std::string::npos);

  auto read_back = [](const std::string& text) {
    Request request;
    request.layers = {Source::in_memory("out.toml", text)};
    return build(request, ProcessEnv());
  };
  auto from_plain = read_back(plain.out);
  auto from_annotated = read_back(annotated.out);
  ASSERT_TRUE(from_plain.has_value()) << from_plain.error().message();
  ASSERT_TRUE(from_annotated.has_value()) << from_annotated.error().message() << "\n" << annotated.out;
  EXPECT_TRUE(from_annotated->root() == from_plain->root());
  EXPECT_GT(annotated.out.size(), plain.out.size());
}

// Without -f, layers of both formats leave --get no output format. A value
// of a kind that both formats write alike is printed all the same, as -f json
// prints it and as -f toml does where TOML can hold it; any other kind needs
// -f, even where its text would happen to agree (0.5), so that whether a
// script needs -f depends on a key's kind, never on its value.
TEST(Run, GetOverMixedFormatsWithoutF) {
  char dir_name[] = "/tmp/plyx-run-get-XXXXXX";
  ASSERT_NE(mkdtemp(dir_name), nullptr);
  const std::string dir = dir_name;
  auto write = [](const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  };
  write(dir + "/a.toml", R"toml(text = "two\nlines, \"quoted\" "
on = false
when = 1979-05-27T07:32:00-08:00
day = 1979-05-27
at = 07:32:00
low = -9223372036854775808
half = 0.5
tiny = 1e-7
inf = inf
list = [1, 2]
empty = []
table = { a = 1 }
)toml");
  write(dir + "/b.json", R"({"big": 18446744073709551615, "id": 9007199254740993, "none": null})");
  struct Row {
    const char* path;
    bool alike;
  };
  const Row rows[] = {
      {"text", true},  {"on", true},    {"when", true},  {"day", true},   {"at", true},
      {"low", true},   {"id", true},    {"big", true},   {"half", false}, {"tiny", false},
      {"inf", false},  {"list", false}, {"empty", false}, {"table", false}, {"none", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::vector<std::string> args = {dir + "/a.toml", dir + "/b.json", "--get", row.path};
    Ran mixed = run_in_process(args);
    if (!row.alike) {
      EXPECT_EQ(mixed.status, 1);
      EXPECT_EQ(mixed.out, "");
      EXPECT_TRUE(mixed.err.starts_with("error: inputs mix toml and json formats; -f is required")) << mixed.err;
      continue;
    }
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    args.insert(args.end(), {"-f", "json"});
    Ran json = run_in_process(args);
    EXPECT_EQ(mixed.out, json.out);
    args.back() = "toml";
    Ran toml = run_in_process(args);
    if (std::string_view(row.path) == "big") {
      EXPECT_EQ(toml.status, 1);  // above TOML's integers
    } else {
      EXPECT_EQ(mixed.out, toml.out);
    }
  }
  EXPECT_EQ(run_in_process({dir + "/a.toml", dir + "/b.json", "--get", "text"}).out, "two\nlines, \"quoted\" \n");
  EXPECT_EQ(run_in_process({dir + "/a.toml", dir + "/b.json", "--get", "big"}).out, "18446744073709551615\n");
  unlink((dir + "/a.toml").c_str());
  unlink((dir + "/b.json").c_str());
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

// The pieces a sink was given.
struct Pieces final : Sink {
  std::expected<void, Error> put(std::string_view piece) override {
    sizes.push_back(piece.size());
    text += piece;
    return {};
  }
  std::vector<std::size_t> sizes;
  std::string text;
};

// Each answer about a big table held a list as long as the table, and all
// were held until the last: seconds and gigabytes before, the answers now
// written a piece at a time.
TEST(Explain, ManyAnswersAboutABigTableAreWrittenAsTheyAreMade) {
  constexpr std::size_t kKeys = 100000;
  std::string text = "{\"t\": {";
  for (std::size_t i = 0; i < kKeys; ++i) text += (i == 0 ? "\"k" : ", \"k") + std::to_string(i) + "\": 1";
  text += "}}";
  Request request;
  request.layers = {Source::in_memory("a.json", std::move(text)), Source::in_memory("b.json", R"({"t": {"z": 2}})")};
  request.track_origins = true;
  auto document = build(request, ProcessEnv());
  ASSERT_TRUE(document.has_value()) << document.error().text();
  const std::string one =
      "t = {100001 keys}\n"
      "  merged in   b.json:1:7\n"
      "  defined in  a.json:1:7\n"
      "  keys from   a.json, b.json\n";
  std::vector<std::string> paths(1000, "t");
  Pieces out;
  ASSERT_TRUE(explain(*document, paths, out).has_value());
  ASSERT_EQ(out.text.size(), paths.size() * (one.size() + 1) - 1);
  EXPECT_EQ(out.text.substr(0, one.size() + 1), one + "\n");
  EXPECT_GT(out.sizes.size(), 1u);

  // A path that names nothing fails before anything is written.
  paths.insert(paths.begin() + 500, {"t.none", "t.k1.x"});
  Pieces nothing;
  auto failed = explain(*document, paths, nothing);
  ASSERT_FALSE(failed.has_value());
  ASSERT_EQ(failed.error().size(), 2u);
  EXPECT_EQ(failed.error()[0].kind(), ErrorKind::NotFound);
  EXPECT_TRUE(nothing.sizes.empty());
}

}  // namespace
}  // namespace plyx::cli
