/*
 * Tests how load_layers() turns a list of sources (files, optional files, standard input, text in
 * memory) into layers, and which error it gives when it can't. The fixture supplies a temporary
 * directory and runs each load with a new arena and builder, which it keeps so that a test can
 * read the values and ask the arena about damage afterwards. Errors are checked by kind, message
 * and cause. Large files are also loaded through a mapping, which must give the same outcome as
 * reading, and are then changed on disk to see the damage reported.
 */
#include "layers/load.hpp"

#include "tree/builder.hpp"
#include "plyx/format.hpp"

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
  // The extension is matched without regard to case, and a trailing "/" or "/." is ignored. A name
  // that is only an extension, such as ".json", gives no format, and neither does "a.json/..",
  // whose last component is "..".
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

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    // Tests within one process reuse the name, which works because TearDown removes the directory.
    dir_ = fs::temp_directory_path() / ("plyx-load-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned. This member also hides the system call of the same name, hence
    // the ::write in load_stdin().
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Each load into an arena of its own, which the fixture keeps.
  std::expected<std::vector<Layer>, Error> load(std::vector<Source> sources, LoadOptions options = {}) {
    // This drops the arena of the previous load, so a test has to finish with earlier layers
    // before it loads again.
    arena_ = std::make_unique<Arena>();
    builder_ = std::make_unique<Builder>(*arena_);
    return load_layers(sources, *builder_, options);
  }
  std::expected<std::vector<Layer>, Error> load_mapped(std::vector<Source> sources) {
    return load(std::move(sources), LoadOptions{.map_files = true});
  }
  // What standard input delivers: `bytes` through a pipe.
  std::expected<std::vector<Layer>, Error> load_stdin(std::string_view bytes, Format format,
                                                      std::size_t max_bytes = kMaxInputBytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Nothing reads the pipe yet, so the bytes must fit in its buffer or this call would block for
    // good. The largest input here is 4097 bytes.
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    // The write end is closed before the load, which would otherwise wait for more input instead
    // of reaching the end. The read end remains the caller's to close.
    auto loaded = load({Source::standard_input(format)}, LoadOptions{.stdin_fd = fds[0], .max_bytes = max_bytes});
    ::close(fds[0]);
    return loaded;
  }
  fs::path dir_;
  std::unique_ptr<Arena> arena_;
  std::unique_ptr<Builder> builder_;
};

TEST_F(Load, ChecksComeBeforeAnyRead) {
  // The directory has a valid extension and the source a forced format, so being a directory is
  // the only thing left to object to.
  std::string d = (dir_ / "conf.json").string();
  fs::create_directories(d);
  auto dir = load({Source::file(d, Format::Json)});
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().kind(), ErrorKind::Directory);
  EXPECT_EQ(dir.error().message(), "`" + d + "` is a directory; plyx takes files as layers");
  EXPECT_EQ(dir.error().subject(), d);

  // The file does not exist either, yet the error is about the extension: that check comes before
  // the file is opened.
  auto ext = load({Source::file("missing.yml")});
  ASSERT_FALSE(ext.has_value());
  EXPECT_EQ(ext.error().kind(), ErrorKind::UnknownExtension);
  EXPECT_EQ(ext.error().message(), "cannot infer a format from `missing.yml`");

  auto stdin_error = load({Source::standard_input(std::nullopt)});
  ASSERT_FALSE(stdin_error.has_value());
  EXPECT_EQ(stdin_error.error().kind(), ErrorKind::StdinNeedsFormat);
  EXPECT_EQ(stdin_error.error().message(), "`-` reads stdin, which has no extension");
}

TEST_F(Load, ReadErrorsCarryTheOsErrorAsCause) {
  auto missing = load({Source::file("missing.json")});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "reading `missing.json`");
  EXPECT_EQ(missing.error().kind(), ErrorKind::FileNotFound);
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->message(), "No such file or directory (os error 2)");

  // A closed standard input.
  auto closed = load({Source::standard_input(Format::Json)}, LoadOptions{.stdin_fd = -1});
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().message(), "reading stdin");
  EXPECT_EQ(closed.error().kind(), ErrorKind::Unreadable);
  EXPECT_EQ(closed.error().cause()->message(), "Bad file descriptor (os error 9)");
}

TEST_F(Load, AnOptionalFileThatIsNotThereIsAnEmptyLayerWithoutAFormat) {
  std::string present = write("present.toml", "a = 1\n");
  // One layer comes back per source, in the order given, so index 0 is the absent file and index 1
  // the present one.
  auto loaded = load({Source::optional_file((dir_ / "absent.json").string()), Source::optional_file(present)});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_TRUE((*loaded)[0].value.is_object() && (*loaded)[0].value.unchecked_object().empty());
  // The name ends in .json, but no format is reported because nothing was read.
  EXPECT_EQ((*loaded)[0].format, std::nullopt);
  EXPECT_EQ((*loaded)[1].format, Format::Toml);

  // Only absence is forgiven.
  std::string d = (dir_ / "d.json").string();
  fs::create_directories(d);
  EXPECT_EQ(load({Source::optional_file(d)}).error().kind(), ErrorKind::Directory);
  EXPECT_EQ(load({Source::optional_file(write("bad.json", "{"))}).error().kind(), ErrorKind::Syntax);
}

TEST_F(Load, TextThatIsNotUtf8IsUnreadable) {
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
    auto layers = load({Source::file(path)});
    ASSERT_FALSE(layers.has_value());
    EXPECT_EQ(layers.error().message(), "reading `" + path + "`");
    EXPECT_EQ(layers.error().kind(), ErrorKind::NotUtf8);
    ASSERT_NE(layers.error().cause(), nullptr);
    EXPECT_EQ(layers.error().cause()->message(), "stream did not contain valid UTF-8");
    EXPECT_EQ(layers.error().cause()->cause(), nullptr);
  }

  auto input = load_stdin("a = \"\xed\xa0\x80\"", Format::Toml);  // a UTF-16 surrogate
  ASSERT_FALSE(input.has_value());
  EXPECT_EQ(input.error().message(), "reading stdin");
  EXPECT_EQ(input.error().cause()->message(), "stream did not contain valid UTF-8");
}

TEST_F(Load, SyntaxErrorsCarryTheirLocation) {
  std::string path = write("bad.toml", "a = 1\nb = = 2\n");
  auto loaded = load({Source::file(path)});
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), ErrorKind::Syntax);
  EXPECT_EQ(loaded.error().message(), path + ": invalid TOML");
  ASSERT_TRUE(loaded.error().location().has_value());
  EXPECT_EQ(*loaded.error().location(), (Location{path, 2, 5}));

  // "[1]" is valid JSON, but the top level of a layer has to be an object, so this is not a syntax
  // error.
  auto top = load({Source::in_memory("list.json", "[1]")});
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().kind(), ErrorKind::NotAnObject);
}

// Big enough to be mapped, and every string long enough to point into the
// file rather than be held inline.
std::string big_layer() {
  // The result is about 609 kB, and each string is at least 23 characters long. The separator goes
  // before each item except the first, which keeps the JSON valid.
  std::string text = "{\"items\": [";
  for (int i = 0; i < 20000; ++i) text += (i ? ", \"" : "\"") + std::string("a long string, number ") + std::to_string(i) + "\"";
  return text + "]}";
}

TEST_F(Load, AFileThatShrinksUnderItsMappingReadsAsDamagedNotACrash) {
  std::string path = write("big.json", big_layer());
  auto loaded = load_mapped({Source::file(path)});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_FALSE(arena_->damage().has_value());
  // The load has already succeeded, so this damage can't appear in its result; it shows only when
  // the arena is asked.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  // The strings point into pages the file no longer has: reading them must
  // not kill the process, and what is read is zeros.
  std::size_t zeros = 0;
  // The file holds no zero bytes, so any counted here come from the lost pages.
  for (const Value& item : (*loaded)[0].value.unchecked_object().find("items")->unchecked_array()) {
    for (char c : item.unchecked_string()) zeros += c == 0;
  }
  EXPECT_GT(zeros, 0u);
  auto damage = arena_->damage();
  ASSERT_TRUE(damage.has_value());
  EXPECT_EQ(damage->message(), "reading `" + path + "`");
  EXPECT_EQ(damage->kind(), ErrorKind::FileChanged);
  EXPECT_EQ(damage->cause()->message(), "the file changed while plyx was reading it");
}

TEST_F(Load, AMappedFileIsHeldToTheRulesOfARead) {
  // Big files are mapped and checked lazily; what comes out must be what
  // reading them gives.
  std::string layer = big_layer();
  std::string toml = "a = \"" + std::string(100000, 'x') + "\"\n";
  struct Row {
    const char* name;
    std::string bytes;
    // "{}" stands for the path, which is known only once the file is written. A message that is
    // not empty must contain it, or the replace() below would throw.
    std::string message;  // of the error, or empty: loads
  };
  // A lone "\xe9" would need two continuation bytes after it, so it is invalid in the middle of
  // ASCII text. In the NUL rows a "\xff" follows the NUL, and the expected error is still a syntax
  // error, not one about UTF-8.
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
    auto loaded = load_mapped({Source::file(path)});
    if (row.message.empty()) {
      EXPECT_TRUE(loaded.has_value()) << loaded.error().text();
      continue;
    }
    ASSERT_FALSE(loaded.has_value());
    std::string expected = row.message;
    expected.replace(expected.find("{}"), 2, path);
    EXPECT_EQ(loaded.error().message(), expected);
    // The start of the message tells the two failures apart: bad UTF-8 is a read error, while a
    // NUL is a syntax error whose cause names U+0000.
    if (expected.starts_with("reading")) {
      EXPECT_EQ(loaded.error().cause()->message(), "stream did not contain valid UTF-8");
    } else {
      EXPECT_NE(loaded.error().cause()->message().find("U+0000"), std::string::npos) << loaded.error().cause()->message();
    }
  }
}

TEST_F(Load, AFileWrittenUnderItsMappingReadsAsDamaged) {
  std::string path = write("big.json", big_layer());
  // The returned layers are dropped at once, but arena_ lives on and can still be asked about the
  // file.
  ASSERT_TRUE(load_mapped({Source::file(path)}).has_value());
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Writes the "{" that is already there, so neither size nor content gives the change away.
  ASSERT_EQ(::pwrite(fd, "{", 1, 0), 1);  // the same size, the same first byte
  // The access time is left alone and the modification time set to one second after the epoch. It
  // then differs from the time seen at loading, however coarse the file system's clock is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  EXPECT_TRUE(arena_->damage().has_value());
}

TEST_F(Load, ForcedFormatAppliesToAnyName) {
  // The extension .conf gives no format by itself, so the load depends on the one passed with the
  // source.
  std::string path = write("settings.conf", "a = 1\n");
  auto loaded = load({Source::file(path, Format::Toml)});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ((*loaded)[0].format, Format::Toml);
  EXPECT_EQ((*loaded)[0].value.unchecked_object().find("a")->unchecked_int(), 1);
}

TEST_F(Load, StdinIsReadFromTheGivenDescriptor) {
  auto loaded = load_stdin("{\"a\": 1}", Format::Json);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ((*loaded)[0].value.unchecked_object().find("a")->unchecked_int(), 1);

  auto bad = load_stdin("{", Format::Json);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "<stdin>: invalid JSON");
}

TEST_F(Load, EndlessOrOversizedInputIsRefused) {
  // Reading stops at the first NUL, which the reader then names.
  auto zero = load({Source::file("/dev/zero", Format::Json)});
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "/dev/zero: invalid JSON");

  // The file is 102 bytes long, 100 spaces and "{}", so a limit of 101 refuses it and a limit of
  // 102 lets it through: the limit itself is allowed.
  std::string big = write("big.json", std::string(100, ' ') + "{}");
  auto file = load({Source::file(big)}, LoadOptions{.max_bytes = 101});
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().cause()->message(), "input is larger than 101 bytes, the most plyx reads");
  EXPECT_TRUE(load({Source::file(big)}, LoadOptions{.max_bytes = 102}).has_value());

  // A pipe delivering exactly the limit is fine; one byte more is not.
  for (std::size_t extra : {0u, 1u}) {
    // With the two braces this makes 4096 bytes, exactly the limit, and then 4097. A pipe has no
    // size to look up beforehand, so the excess must be noticed while reading.
    std::string bytes = std::string(4094 + extra, ' ') + "{}";
    EXPECT_EQ(load_stdin(bytes, Format::Json, 4096).has_value(), extra == 0);
  }
}

}  // namespace
}  // namespace plyx
