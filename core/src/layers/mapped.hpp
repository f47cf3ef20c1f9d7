// A regular file's bytes read through a private read-only mapping: the pages
// come straight from the page cache, with no copy and no fresh memory.
//
// A mapping is only as good as the file under it. If the file shrinks while
// it is mapped, touching a page past its new end raises SIGBUS; a guard
// installed with the first mapping catches that for the mapped ranges,
// replaces the missing pages with zeros and remembers, so that the text reads
// as damaged rather than killing the process. Every other SIGBUS (a fault
// outside the mapped ranges, or one sent with kill or raise) goes where it
// would have gone without the guard: to the handler installed before it,
// nowhere when it was ignored, or else ending the process. A file written
// while mapped changes its size or modification time, which damage() also
// reports.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "tree/arena.hpp"

namespace plyx {

// Whether any mapped file of the process has lost a page under a read: one
// load, so that reads can ask it every time.
bool mapped_file_faulted() noexcept;

class MappedFile final : public Arena::Kept {
 public:
  // Maps the first `size` bytes of the regular file open at `fd`, which it
  // takes over (and closes). `name` is the path as given, for messages. On
  // failure (the system's error number), `fd` is left open.
  static std::expected<std::unique_ptr<MappedFile>, int> map(int fd, std::size_t size, std::string name);
  ~MappedFile() override;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view text() const noexcept { return {static_cast<const char*>(base_), size_}; }
  // "reading `{name}`" caused by "the file changed while plyx was reading it"
  // once it has.
  std::optional<Error> damage() const override;
  bool faulted() const noexcept override;

 private:
  MappedFile() = default;

  void* base_ = nullptr;
  std::size_t size_ = 0;
  int fd_ = -1;
  int slot_ = -1;  // in the guard's table
  struct timespec modified_ {};
  std::string name_;
};

}  // namespace plyx
