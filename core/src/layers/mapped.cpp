#include "layers/mapped.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace plyx {

namespace {

// The mapped ranges the guard answers for. A fixed table, so that the signal
// handler reads it without locks or allocation; a file that finds it full is
// read the ordinary way instead.
constexpr int kSlots = 64;

struct Slot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> damaged{false};
};

Slot slots[kSlots];
std::atomic<bool> any_fault{false};
struct sigaction previous_action;
std::uintptr_t page_mask = 0;

// What would have happened without us. A handler installed before ours gets
// the signal, an ignored one stays ignored, and with the default action the
// process ends by SIGBUS. `repeats` says whether returning runs the faulting
// access again: the kernel lets no such fault be ignored, so it ends the
// process even under SIG_IGN.
void pass_on(int signal, siginfo_t* info, void* context, bool repeats) {
  auto handler = previous_action.sa_handler;
  if (handler == SIG_IGN && !repeats) return;
  if (handler != SIG_DFL && handler != SIG_IGN) {
    if (previous_action.sa_flags & SA_SIGINFO) {
      previous_action.sa_sigaction(signal, info, context);
    } else {
      handler(signal);
    }
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  // A repeated access now ends the process where it stood. Anything else (a
  // signal sent to us, an asynchronous report of bad memory) is raised again;
  // SA_NODEFER lets it arrive at once.
  if (!repeats) ::raise(signal);
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
  int saved_errno = errno;
  // Only the kernel's report of a faulting access (si_code > 0) can be a lost
  // page of ours. A SIGBUS sent with kill, raise or sigqueue carries
  // si_code <= 0 and an address field that means nothing, even when it
  // happens to fall in a mapped range.
  bool fault = info != nullptr && info->si_code > 0;
  if (fault) {
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
      std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
      std::uintptr_t end = slot.end.load(std::memory_order_acquire);
      if (begin == 0 || address < begin || address >= end) continue;
      // The file ended before this page. Zeros from here on let the faulting
      // read go on; whoever reads the text asks damage() before trusting it.
      // mmap is not on POSIX's list of async-signal-safe functions, but on
      // Linux the libc wrapper is a plain system call: it takes no lock and
      // touches no state the interrupted code could be holding.
      std::uintptr_t page = address & page_mask;
      slot.damaged.store(true, std::memory_order_release);
      any_fault.store(true, std::memory_order_release);
      void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros != MAP_FAILED) {
        errno = saved_errno;
        return;
      }
      break;
    }
  }
  // Not ours, or beyond repair.
  pass_on(signal, info, context, fault && info->si_code != BUS_MCEERR_AO);
  errno = saved_errno;
}

void install_guard() {
  static std::once_flag once;
  std::call_once(once, [] {
    page_mask = ~static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE) - 1);
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_action);
  });
}

int claim_slot(std::uintptr_t begin, std::uintptr_t end) {
  for (int i = 0; i < kSlots; ++i) {
    std::uintptr_t expected = 0;
    // Claimed by its begin; the end follows, and until then the handler
    // sees an empty range.
    if (slots[i].begin.compare_exchange_strong(expected, begin, std::memory_order_acq_rel)) {
      slots[i].damaged.store(false, std::memory_order_relaxed);
      slots[i].end.store(end, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::expected<std::unique_ptr<MappedFile>, int> MappedFile::map(int fd, std::size_t size, std::string name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  install_guard();
  // Not populated up front: a text that fails at its start (a NUL after a
  // few bytes of a gigabyte) then costs the pages read, not the file.
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) return std::unexpected(errno);
  auto begin = reinterpret_cast<std::uintptr_t>(base);
  int slot = claim_slot(begin, begin + size);
  if (slot < 0) {
    ::munmap(base, size);
    return std::unexpected(EMFILE);
  }
  // Read front to back, once.
  ::madvise(base, size, MADV_SEQUENTIAL);
  std::unique_ptr<MappedFile> file(new MappedFile());
  file->base_ = base;
  file->size_ = size;
  file->fd_ = fd;
  file->slot_ = slot;
  file->modified_ = info.st_mtim;
  file->name_ = std::move(name);
  return file;
}

MappedFile::~MappedFile() {
  // The range leaves the table before it is unmapped: once unmapped, the
  // addresses may be mapped again by anyone, and a fault there is not ours.
  if (slot_ >= 0) {
    slots[slot_].end.store(0, std::memory_order_release);
    slots[slot_].begin.store(0, std::memory_order_release);
  }
  if (base_ != nullptr) ::munmap(base_, size_);
  if (fd_ >= 0) ::close(fd_);
}

bool mapped_file_faulted() noexcept { return any_fault.load(std::memory_order_acquire); }

bool MappedFile::faulted() const noexcept { return slots[slot_].damaged.load(std::memory_order_acquire); }

std::optional<Error> MappedFile::damage() const {
  struct stat info {};
  bool changed = slots[slot_].damaged.load(std::memory_order_acquire) || ::fstat(fd_, &info) != 0 ||
                 static_cast<std::size_t>(info.st_size) != size_ || !same_time(info.st_mtim, modified_);
  if (!changed) return std::nullopt;
  return Error::context("reading `" + name_ + "`",
                        Error(ErrorKind::FileChanged, "the file changed while plyx was reading it"));
}

}  // namespace plyx
