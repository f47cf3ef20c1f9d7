#include "write/text_out.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "tree/builder.hpp"
#include "format.hpp"

namespace plyx {
namespace {

// Takes `takes` pieces, then wants no more; or, with `fails`, wants more but
// fails at the piece after them.
class Picky final : public Sink {
 public:
  Picky(std::size_t takes, bool fails) : takes_(takes), fails_(fails) {}
  std::expected<void, Error> put(std::string_view piece) override {
    if (fails_ && pieces.size() == takes_) {
      ++refused;
      return std::unexpected(Error("disk full"));
    }
    pieces.emplace_back(piece);
    return {};
  }
  bool wants_more() const noexcept override { return fails_ || pieces.size() < takes_; }

  std::vector<std::string> pieces;
  int refused = 0;

 private:
  std::size_t takes_;
  bool fails_;
};

TEST(TextOut, NothingMoreGoesOutOnceTheSinkWantsNoneOrFails) {
  struct Row {
    const char* name;
    std::size_t takes;
    bool fails;
    std::size_t puts_until_stopped;  // of ten bytes each, six to a piece of 64
    bool error;
  };
  const Row rows[] = {
      {"wants one piece", 1, false, 7, false},
      {"wants three pieces", 3, false, 19, false},
      {"fails at the second piece", 1, true, 13, true},
  };
  std::string six_puts;
  for (int i = 0; i < 6; ++i) six_puts += "0123456789";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Picky sink(row.takes, row.fails);
    TextOut out(sink, nullptr, 64);
    std::size_t puts = 0;
    while (!out.stopped() && puts < 1000) {
      out.put("0123456789");
      ++puts;
    }
    // It stops at the flush the sink turned down, not at the end of the text.
    EXPECT_EQ(puts, row.puts_until_stopped);
    for (int i = 0; i < 100; ++i) out.put("more text for nobody");
    auto done = out.finish();
    EXPECT_EQ(done.has_value(), !row.error);
    ASSERT_EQ(sink.pieces.size(), row.takes);
    for (const std::string& piece : sink.pieces) EXPECT_EQ(piece, six_puts);
    EXPECT_EQ(sink.refused, row.error ? 1 : 0);
  }
}

// Damage that the test turns on.
class Switch final : public Arena::Kept {
 public:
  std::optional<Error> damage() const override {
    if (!on) return std::nullopt;
    return Error("the file changed while plyx was reading it");
  }
  bool on = false;
};

// Turns the switch on while it takes its `at`-th piece (from 1).
class Turning final : public Sink {
 public:
  Turning(Switch& turned, std::size_t at) : switch_(turned), at_(at) {}
  std::expected<void, Error> put(std::string_view piece) override {
    pieces.emplace_back(piece);
    if (pieces.size() == at_) switch_.on = true;
    return {};
  }
  std::vector<std::string> pieces;

 private:
  Switch& switch_;
  std::size_t at_;
};

TEST(TextOut, APieceGoesOutOnlyWhileTheGuardReportsNoDamage) {
  // Twenty puts of ten bytes and the line feed, in pieces of 64: three of
  // sixty bytes, then twenty-one.
  struct Row {
    const char* name;
    bool damaged_at_start;
    std::size_t turns_at;  // piece; 0: never
    std::size_t pieces;
    bool error;
  };
  const Row rows[] = {
      {"never damaged", false, 0, 4, false},
      {"damaged before the first byte", true, 0, 0, true},
      {"damaged while the first piece goes out", false, 1, 1, true},
      {"damaged while the last piece goes out", false, 4, 4, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Arena guard;
    Switch& damage = *guard.keep(std::make_unique<Switch>());
    damage.on = row.damaged_at_start;
    Turning sink(damage, row.turns_at);
    TextOut out(sink, &guard, 64);
    for (int i = 0; i < 20; ++i) out.put("0123456789");
    auto done = out.finish();
    EXPECT_EQ(sink.pieces.size(), row.pieces);
    ASSERT_EQ(done.has_value(), !row.error);
    if (row.error) {
      EXPECT_EQ(done.error().message(), "the file changed while plyx was reading it");
    }
  }
}

// Pages that fault when read, for the strings a writer must never reach.
class Unreadable {
 public:
  explicit Unreadable(std::size_t bytes) : size_(bytes) {
    base_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) base_ = nullptr;
  }
  ~Unreadable() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  char* data() const { return static_cast<char*>(base_); }
  bool seal() { return ::mprotect(base_, size_, PROT_NONE) == 0; }

 private:
  void* base_;
  std::size_t size_;
};

TEST(Writers, StopWalkingOnceTheSinkWantsNoMore) {
  // Two documents of millions of values: an array of strings, and an object
  // of a million members. The strings past the first few megabytes of text
  // point into pages that cannot be read, so a writer that went on walking
  // after the sink said no more would crash this test.
  const std::string readable(40, 'r');
  Unreadable far(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  ASSERT_NE(far.data(), nullptr);
  std::memset(far.data(), 'u', 40);
  const std::string_view unreadable(far.data(), 40);
  constexpr std::size_t kReadable = 50000;  // several pieces of text

  Arena arena;
  Builder builder(arena);
  Value items = builder.array(3'000'000);
  for (std::size_t i = 0; i < 3'000'000; ++i) {
    TreeAccess::array(items).push_back(Builder::shared_string(i < kReadable ? std::string_view(readable) : unreadable));
  }
  Value list = builder.object(1);
  TreeAccess::object(list).insert("items", std::move(items));
  Value members = builder.object(1'000'000);
  for (std::size_t i = 0; i < 1'000'000; ++i) {
    std::string key = "k";
    key += std::to_string(i);
    TreeAccess::object(members).insert(key, Builder::shared_string(i < kReadable ? std::string_view(readable) : unreadable));
  }
  const Value documents[] = {std::move(list), std::move(members)};
  ASSERT_TRUE(far.seal());

  for (Format format : {Format::Json, Format::Toml}) {
    for (const Value& document : documents) {
      SCOPED_TRACE(std::string(format_name(format)) + (&document == documents ? ", array" : ", object"));
      Picky sink(1, false);
      auto done = emit(document, format, true, std::nullopt, sink, Facts::none());
      EXPECT_TRUE(done.has_value());
      ASSERT_EQ(sink.pieces.size(), 1u);
      EXPECT_GT(sink.pieces[0].size(), TextOut::kPiece - 100);
      EXPECT_LE(sink.pieces[0].size(), TextOut::kPiece);
    }
  }
}

}  // namespace
}  // namespace plyx
