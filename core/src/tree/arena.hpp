// The memory a document is built in.
//
// An arena hands out memory from big regions and gives it all back at once
// when it goes: no destructor runs for what was carved from it, so the values
// built here are never visited on the way out. It also keeps what those
// values point into (texts, mapped files) for as long as it lives. It knows
// nothing of values: the tree (tree/members.hpp) carves its containers from it, and
// a Builder (builder.hpp) is the one way to write into it. Not thread-safe:
// one thread builds at a time; a finished tree may be read from any number
// of threads.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// GCC says so with __SANITIZE_ADDRESS__, clang (the fuzz build) only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PLYX_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLYX_ARENA_ASAN 1
#endif
#endif
#ifdef PLYX_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "plyx/error.hpp"

namespace plyx {

class Arena {
 public:
  Arena();
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `bytes` bytes aligned to 8, alive until the arena goes.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes >= kLargeBlock) [[unlikely]] return allocate_large(bytes);
    if (bytes <= kRecycledMax) {
      if (void*& head = recycled_[bytes >> 3]; head != nullptr) {
        void* p = head;
        std::memcpy(&head, p, sizeof head);
        unpoison(p, bytes);
        return p;
      }
    }
    if (static_cast<std::size_t>(end_ - next_) < bytes) [[unlikely]] return allocate_slow(bytes);
    void* p = next_;
    next_ += bytes;
    return p;
  }
  // A block of `bytes` that its user gave up (a container that grew): a
  // small one serves a later allocate() of the same size, a large one goes
  // back to the system. Ignored unless the block is one of this arena's.
  void recycle(void* block, std::size_t bytes) noexcept;

  // Something that must live as long as the arena: a text its values point
  // into, for example.
  class Kept {
   public:
    virtual ~Kept() = default;
    // Why what points into it can no longer be trusted (a file that changed
    // under its mapping), or nothing.
    virtual std::optional<Error> damage() const { return std::nullopt; }
    // Whether a read has already met the damage (a page of a mapped file
    // that was gone), known without asking the system.
    virtual bool faulted() const noexcept { return false; }
  };
  // Returns a pointer to what it now keeps.
  template <class T>
  T* keep(std::unique_ptr<T> kept) {
    T* raw = kept.get();
    kept_.push_back(std::move(kept));
    return raw;
  }
  // A text kept for as long as the arena lives.
  std::string_view keep_text(std::string text);
  // The first damage of what it keeps.
  std::optional<Error> damage() const;
  // Whether a read has met damage in what it keeps; cheap enough to ask
  // before every read: one load until some mapped file of the process has
  // faulted.
  bool faulted() const noexcept;

  // Bytes taken from the system so far, for the arena's regions.
  std::size_t reserved() const noexcept { return reserved_; }

  // From now on every container carved from here keeps a mark beside each
  // member (tree/members.hpp): to be called before anything is built.
  void keep_marks() noexcept { marks_ = true; }
  bool marks() const noexcept { return marks_; }

 private:
  void* allocate_slow(std::size_t bytes);
  // Under AddressSanitizer, a block given back is poisoned past its free-list
  // link until it is handed out again: whoever kept a pointer into a
  // container's old block (its members or marks before it grew) is caught
  // at once, instead of writing into a block that another container may
  // already hold. Nothing in other builds.
#ifdef PLYX_ARENA_ASAN
  static void poison(void* block, std::size_t bytes) noexcept {
    __asan_poison_memory_region(static_cast<char*>(block) + sizeof(void*), bytes - sizeof(void*));
  }
  static void unpoison(void* block, std::size_t bytes) noexcept { __asan_unpoison_memory_region(block, bytes); }
#else
  static void poison(void*, std::size_t) noexcept {}
  static void unpoison(void*, std::size_t) noexcept {}
#endif
  void* allocate_large(std::size_t bytes);

  // Blocks this small are recycled: containers grow by doubling, so the same
  // few sizes come back again and again as a document is built.
  static constexpr std::size_t kRecycledMax = 4096;
  void* recycled_[kRecycledMax / 8 + 1] = {};

  // Blocks this large get a mapping of their own, unmapped when given back.
  // A container that grows to millions of members doubles twenty times; in
  // the regions, the blocks it left behind would stay for the whole run,
  // about as much again as its last one, and each large block would end
  // the region it does not fit in.
#ifdef PLYX_ARENA_ASAN
  // Every block past the recycled sizes, so that the tests' small documents
  // reach the unmapping too.
  static constexpr std::size_t kLargeBlock = kRecycledMax + 8;
#else
  static constexpr std::size_t kLargeBlock = std::size_t{256} << 10;
#endif

  struct Region {
    void* base;
    std::size_t size;
    bool mapped;  // else from the heap
  };
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::vector<Region> regions_;
  std::vector<Region> large_;
  std::vector<std::unique_ptr<Kept>> kept_;
  std::size_t reserved_ = 0;
  bool marks_ = false;
};

}  // namespace plyx
