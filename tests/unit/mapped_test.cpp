#include "layers/mapped.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plyx {
namespace {

// The guard is installed once per process, over whatever SIGBUS action was in
// place then. Each case runs in a child that starts the test binary afresh
// (the threadsafe style), sets the earlier action it needs and only then maps
// a file; the test's own process is left as it was.
class MappedGuard : public testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

constexpr int kSetupFailed = 99;

// A file of `pages` pages in the temporary directory, open for reading and
// writing and already unlinked.
int temporary_file(std::size_t pages) {
  char name[] = "/tmp/plyx-mapped-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) _exit(kSetupFailed);
  ::unlink(name);
  std::string page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), 'x');
  for (std::size_t i = 0; i < pages; ++i) {
    if (::write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) _exit(kSetupFailed);
  }
  return fd;
}

// Runs in the child: no core file for the deaths the tests expect.
void no_core_files() {
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

void set_earlier_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

// A file mapped through the guard, kept for the rest of the child's life.
const MappedFile& map_through_guard() {
  static std::unique_ptr<MappedFile> kept;
  auto mapped = MappedFile::map(temporary_file(2), 2 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), "layer.json");
  if (!mapped) _exit(kSetupFailed);
  kept = std::move(*mapped);
  return *kept;
}

void exit_three(int) { _exit(3); }
void exit_four(int, siginfo_t*, void*) { _exit(4); }

// Ways of sending SIGBUS to ourselves. The last one forges a siginfo whose
// address lies inside the mapped text, as only the si_code tells it from a
// real fault there.
struct Sender {
  const char* name;
  void (*send)(const MappedFile& file);
};

const Sender kSenders[] = {
    {"raise", [](const MappedFile&) { ::raise(SIGBUS); }},
    {"kill", [](const MappedFile&) { ::kill(::getpid(), SIGBUS); }},
    {"sigqueue", [](const MappedFile&) { ::sigqueue(::getpid(), SIGBUS, sigval{}); }},
    {"tgkill", [](const MappedFile&) { ::syscall(SYS_tgkill, ::getpid(), ::gettid(), SIGBUS); }},
    {"siginfo with a mapped address",
     [](const MappedFile& file) {
       siginfo_t info{};
       info.si_signo = SIGBUS;
       info.si_code = SI_QUEUE;
       info.si_addr = const_cast<char*>(file.text().data() + 10);
       ::syscall(SYS_rt_sigqueueinfo, ::getpid(), SIGBUS, &info);
     }},
};

TEST_F(MappedGuard, ASentSigbusStillEndsTheProcess) {
  for (const Sender& sender : kSenders) {
    SCOPED_TRACE(sender.name);
    EXPECT_EXIT(
        {
          no_core_files();
          set_earlier_action(SIG_DFL);
          sender.send(map_through_guard());
          _exit(0);
        },
        testing::KilledBySignal(SIGBUS), "");
  }
}

TEST_F(MappedGuard, ASentSigbusGoesToTheEarlierAction) {
  for (const Sender& sender : kSenders) {
    SCOPED_TRACE(sender.name);
    EXPECT_EXIT(
        {
          set_earlier_action(SIG_IGN);
          sender.send(map_through_guard());
          _exit(0);
        },
        testing::ExitedWithCode(0), "")
        << "ignored";
    EXPECT_EXIT(
        {
          set_earlier_action(exit_three);
          sender.send(map_through_guard());
          _exit(0);
        },
        testing::ExitedWithCode(3), "")
        << "a plain handler";
    EXPECT_EXIT(
        {
          struct sigaction action {};
          action.sa_sigaction = exit_four;
          action.sa_flags = SA_SIGINFO;
          ::sigemptyset(&action.sa_mask);
          ::sigaction(SIGBUS, &action, nullptr);
          sender.send(map_through_guard());
          _exit(0);
        },
        testing::ExitedWithCode(4), "")
        << "a handler taking siginfo";
  }
}

// Touches the second page of a two-page file mapped without the guard, after
// the file lost that page: a real fault outside every range the guard knows.
void fault_outside_the_guard() {
  int fd = temporary_file(2);
  auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* base = ::mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED || ::ftruncate(fd, 0) != 0) _exit(kSetupFailed);
  volatile const char* second = static_cast<const char*>(base) + page;
  (void)*second;
}

TEST_F(MappedGuard, AFaultOutsideTheMappedFilesIsNotRepaired) {
  EXPECT_EXIT(
      {
        no_core_files();
        set_earlier_action(SIG_DFL);
        map_through_guard();
        fault_outside_the_guard();
        _exit(0);
      },
      testing::KilledBySignal(SIGBUS), "");
  // A fault cannot be ignored: the kernel ends the process all the same.
  EXPECT_EXIT(
      {
        no_core_files();
        set_earlier_action(SIG_IGN);
        map_through_guard();
        fault_outside_the_guard();
        _exit(0);
      },
      testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(
      {
        set_earlier_action(exit_three);
        map_through_guard();
        fault_outside_the_guard();
        _exit(0);
      },
      testing::ExitedWithCode(3), "");
}

TEST_F(MappedGuard, AFaultInAMappedFileReadsAsZerosAndDamage) {
  EXPECT_EXIT(
      {
        set_earlier_action(SIG_DFL);
        int fd = temporary_file(2);
        auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        auto mapped = MappedFile::map(::dup(fd), 2 * page, "layer.json");
        if (!mapped || ::ftruncate(fd, 0) != 0) _exit(kSetupFailed);
        volatile const char* last = (*mapped)->text().data() + 2 * page - 1;
        bool zero = *last == 0;
        _exit(zero && (*mapped)->damage().has_value() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(MappedGuard, TheRangeOfAFileUnmappedIsNoLongerRepaired) {
  // Whatever is mapped at the same addresses afterwards is none of the
  // guard's business: a fault there ends the process.
  EXPECT_EXIT(
      {
        no_core_files();
        set_earlier_action(SIG_DFL);
        auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        auto mapped = MappedFile::map(temporary_file(2), 2 * page, "layer.json");
        if (!mapped) _exit(kSetupFailed);
        void* where = const_cast<char*>((*mapped)->text().data());
        mapped->reset();
        int fd = temporary_file(2);
        void* again = ::mmap(where, 2 * page, PROT_READ, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
        if (again != where || ::ftruncate(fd, 0) != 0) _exit(kSetupFailed);
        volatile const char* second = static_cast<const char*>(again) + page;
        (void)*second;
        _exit(0);
      },
      testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace plyx
