// The buffer the writers fill: text goes out to a sink in pieces of a fixed
// size, so that a document is never held whole in memory on its way out.
#pragma once

#include <cstddef>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "tree/arena.hpp"
#include "plyx/value.hpp"
#include "plyx/sink.hpp"

namespace plyx {

class TextOut {
 public:
  static constexpr std::size_t kPiece = std::size_t{256} << 10;

  // With a `guard`, each piece goes out only while the guard reports no
  // damage, and finish asks it once more after the last piece: text made
  // from a file that changed under its mapping never reaches the sink, and a
  // change at any time before the writing ends fails it.
  explicit TextOut(Sink& sink, const Arena* guard = nullptr, std::size_t capacity = kPiece);
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // At least `n` writable bytes at the cursor; `commit` moves the cursor past
  // what was written there.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cursor_) < n) [[unlikely]] make_room(n);
    return cursor_;
  }
  void commit(char* to) noexcept { cursor_ = to; }

  void put(char c) {
    *room(1) = c;
    ++cursor_;
  }
  void put(std::string_view text) {
    char* to = room(text.size());
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    cursor_ = to + text.size();
  }
  // A literal: its size is a constant, so the copy is inlined.
  template <std::size_t N>
  void put(const char (&text)[N]) {
    char* to = room(N - 1);
    std::memcpy(to, text, N - 1);
    cursor_ = to + (N - 1);
  }
  void fill(std::size_t n, char c) {
    char* to = room(n);
    std::memset(to, c, n);
    cursor_ = to + n;
  }

  // Whether nothing more will be handed over: the sink wants no more text,
  // or failed, or the guard reported damage. What is put from then on is
  // dropped. A writer asks at each member or element of a container and stops
  // walking once it is true; asking costs a load.
  bool stopped() const noexcept { return stopped_; }

  // Hands over what is left. With `line_feed`, one is added first unless the
  // text already ends in one: every document, even an empty one, ends in a
  // line feed. Returns the first error of the sink or of the guard; after
  // one, nothing more was handed over. A sink that wants no more text is no
  // error.
  std::expected<void, Error> finish(bool line_feed = true);

 private:
  [[gnu::noinline]] void make_room(std::size_t n);
  void flush();

  Sink& sink_;
  const Arena* guard_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  char* cursor_;
  char* end_;
  char last_ = 0;  // the last byte handed over
  bool any_ = false;
  bool stopped_ = false;
  std::optional<Error> error_;
};

}  // namespace plyx
