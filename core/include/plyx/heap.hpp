// An allocator policy for programs that read big layers. The library never
// applies it by itself: it changes the whole process's heap.
#pragma once

#include <cstddef>

namespace plyx {

// Readies glibc's heap for the tree of a text of `text_bytes` about to be
// parsed: for a text of several megabytes, grows the heap once by about twice
// that, keeps it from shrinking, and asks for huge pages on it, so that the
// tree's many small blocks cost few page faults. Smaller texts are left alone.
// Fits Request::before_parse.
void prepare_heap(std::size_t text_bytes);

}  // namespace plyx
