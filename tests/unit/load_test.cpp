#include "plyx/load.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plyx {
namespace {

namespace fs = std::filesystem;

TEST(FormatFromPath, InfersFromTheExtension) {
  const std::pair<const char*, std::optional<Format>> cases[] = {
      {"a.json", Format::Json},         {"a.JSON", Format::Json},      {"b.Toml", Format::Toml},
      {"x.y.json", Format::Json},       {"CONFIG.TOML", Format::Toml}, {"conf/a.json/", Format::Json},
      {"conf/a.json/.", Format::Json},  {"dir.d/a.toml", Format::Toml}, {"json", std::nullopt},
      {".json", std::nullopt},          {"a.json.bak", std::nullopt},  {"config.", std::nullopt},
      {"a.yml", std::nullopt},          {"a.jsonc", std::nullopt},     {"", std::nullopt},
      {"/", std::nullopt},              {".", std::nullopt},           {"a.json/..", std::nullopt},
      {"settings.conf", std::nullopt},  {"Makefile", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(format_from_path(path), expected);
  }
}

class ReadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plyx-load-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

TEST_F(ReadInput, ChecksComeBeforeAnyRead) {
  std::string d = (dir_ / "conf.json").string();
  fs::create_directories(d);
  auto dir = read_input(d, Format::Json);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().kind(), ErrorKind::Directory);
  EXPECT_EQ(dir.error().message(), "`" + d + "` is a directory; plyx takes files as layers");
  EXPECT_EQ(dir.error().subject(), d);

  auto ext = read_input("missing.yml", std::nullopt);
  ASSERT_FALSE(ext.has_value());
  EXPECT_EQ(ext.error().kind(), ErrorKind::UnknownExtension);
  EXPECT_EQ(ext.error().message(), "cannot infer a format from `missing.yml`");

  auto stdin_error = read_input("-", std::nullopt);
  ASSERT_FALSE(stdin_error.has_value());
  EXPECT_EQ(stdin_error.error().kind(), ErrorKind::StdinNeedsFormat);
  EXPECT_EQ(stdin_error.error().message(), "`-` reads stdin, which has no extension");
}

TEST_F(ReadInput, ReadErrorsCarryTheOsErrorAsCause) {
  auto missing = read_input("missing.json", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "reading `missing.json`");
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->message(), "No such file or directory (os error 2)");
}

TEST_F(ReadInput, TextThatIsNotUtf8IsUnreadable) {
  // Whatever the format, and wherever the bad byte: before a syntax error,
  // inside a string, or as a truncated sequence at the very end.
  const std::pair<const char*, std::string> cases[] = {
      {"bad.json", "{\"a\":\n \"\xff\"}"},
      {"bad.toml", "a = 1\nb = \"\xff\"\n"},
      {"early.json", "\xc0\x80 {"},
      {"cut.toml", "a = \"\xe2\x82"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::string path = write(name, bytes);
    auto layers = load_layers({Source::file(path)});
    ASSERT_FALSE(layers.has_value());
    EXPECT_EQ(layers.error().message(), "reading `" + path + "`");
    ASSERT_NE(layers.error().cause(), nullptr);
    EXPECT_EQ(layers.error().cause()->message(), "stream did not contain valid UTF-8");
    EXPECT_EQ(layers.error().cause()->cause(), nullptr);
  }

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "a = \"\xed\xa0\x80\"", 9), 9);  // a UTF-16 surrogate
  ::close(fds[1]);
  auto input = read_input("-", Format::Toml, fds[0]);
  ::close(fds[0]);
  ASSERT_FALSE(input.has_value());
  EXPECT_EQ(input.error().message(), "reading stdin");
  EXPECT_EQ(input.error().cause()->message(), "stream did not contain valid UTF-8");
}

// Big enough to be mapped, and every string long enough to point into the
// file rather than be held inline.
std::string big_layer() {
  std::string text = "{\"items\": [";
  for (int i = 0; i < 20000; ++i) text += (i ? ", \"" : "\"") + std::string("a long string, number ") + std::to_string(i) + "\"";
  return text + "]}";
}

TEST_F(ReadInput, AFileThatShrinksUnderItsMappingReadsAsDamagedNotACrash) {
  std::string path = write("big.json", big_layer());
  Storage storage;
  std::optional<Layers> layers;
  {
    StorageScope scope(storage);
    auto loaded = load_layers({Source::file(path)});
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    layers = std::move(*loaded);
  }
  EXPECT_FALSE(storage.damage().has_value());
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  // The strings point into pages the file no longer has: reading them must
  // not kill the process, and what is read is zeros.
  std::size_t zeros = 0;
  for (const Value& item : layers->values[0].unchecked_object().find("items")->unchecked_array()) {
    for (char c : item.unchecked_string()) zeros += c == 0;
  }
  EXPECT_GT(zeros, 0u);
  auto damage = storage.damage();
  ASSERT_TRUE(damage.has_value());
  EXPECT_EQ(damage->message(), "reading `" + path + "`");
  EXPECT_EQ(damage->cause()->message(), "the file changed while plyx was reading it");
}

TEST_F(ReadInput, AMappedFileIsHeldToTheRulesOfARead) {
  // Inside a run big files are mapped and checked lazily; what comes out must
  // be what reading them gives.
  std::string layer = big_layer();
  std::string toml = "a = \"" + std::string(100000, 'x') + "\"\n";
  struct Row {
    const char* name;
    std::string bytes;
    std::string message;  // of the error, or empty: loads
  };
  const Row rows[] = {
      {"good.json", layer, ""},
      {"good.toml", toml, ""},
      {"latin1.json", layer.substr(0, 1000) + "\xe9" + layer.substr(1000), "reading `{}`"},
      {"latin1.toml", toml + "b = \"\xe9\"\n", "reading `{}`"},
      // A syntax error before the bad byte: the bad byte still wins.
      {"both.json", "{,}" + layer + "\xff", "reading `{}`"},
      // Reading stops at a NUL byte: what follows it is never looked at.
      {"nul.json", layer.substr(0, 1000) + std::string(1, '\0') + "\xff" + layer.substr(1000), "{}: invalid JSON"},
      {"nul.toml", toml + std::string(1, '\0') + "\xff", "{}: invalid TOML"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = write(row.name, row.bytes);
    Storage storage;
    StorageScope scope(storage);
    auto loaded = load_layers({Source::file(path)});
    if (row.message.empty()) {
      EXPECT_TRUE(loaded.has_value()) << loaded.error().text();
      continue;
    }
    ASSERT_FALSE(loaded.has_value());
    std::string expected = row.message;
    expected.replace(expected.find("{}"), 2, path);
    EXPECT_EQ(loaded.error().message(), expected);
    if (expected.starts_with("reading")) {
      EXPECT_EQ(loaded.error().cause()->message(), "stream did not contain valid UTF-8");
    } else {
      EXPECT_NE(loaded.error().cause()->message().find("U+0000"), std::string::npos) << loaded.error().cause()->message();
    }
  }
}

TEST_F(ReadInput, AFileWrittenUnderItsMappingReadsAsDamaged) {
  std::string path = write("big.json", big_layer());
  Storage storage;
  StorageScope scope(storage);
  ASSERT_TRUE(load_layers({Source::file(path)}).has_value());
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "{", 1, 0), 1);  // the same size, the same first byte
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  EXPECT_TRUE(storage.damage().has_value());
}

TEST_F(ReadInput, ForcedFormatAppliesToAnyName) {
  std::string path = write("settings.conf", "{}");
  auto input = read_input(path, Format::Toml);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->format, Format::Toml);
  EXPECT_EQ(input->display_name(), path);
  EXPECT_EQ(input->text, "{}");
}

TEST_F(ReadInput, StdinIsReadFromTheGivenDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "{\"a\": 1}", 8), 8);
  ::close(fds[1]);
  auto input = read_input("-", Format::Json, fds[0]);
  ::close(fds[0]);
  ASSERT_TRUE(input.has_value());
  EXPECT_TRUE(input->is_stdin);
  EXPECT_EQ(input->display_name(), "<stdin>");
  EXPECT_EQ(input->text, "{\"a\": 1}");
}

TEST_F(ReadInput, EndlessOrOversizedInputIsRefused) {
  auto zero = read_input("/dev/zero", Format::Json);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->text, std::string(1, '\0'));

  std::string big = write("big.json", std::string(100, ' '));
  auto file = read_input(big, std::nullopt, 0, 99);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().cause()->message(), "input is larger than 99 bytes, the most plyx reads");
  EXPECT_TRUE(read_input(big, std::nullopt, 0, 100).has_value());

  // A pipe delivering exactly the limit is fine; one byte more is not.
  for (std::size_t extra : {0u, 1u}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string bytes(4096 + extra, ' ');
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    auto piped = read_input("-", Format::Json, fds[0], 4096);
    ::close(fds[0]);
    EXPECT_EQ(piped.has_value(), extra == 0);
  }
}

}  // namespace
}  // namespace plyx
