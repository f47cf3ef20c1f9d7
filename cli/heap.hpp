#pragma once

#include <cstddef>

namespace plyx::cli {

// Readies the allocator for the value tree of a text of `text_bytes` about to
// be parsed: below a few megabytes it does nothing; above, the heap's free top
// is made about twice the text and backed by huge pages, so that building
// millions of nodes costs a fault per 2 MiB rather than per 4 KiB. Only ever
// a speed-up: every step may fail without harm.
void prepare_heap(std::size_t text_bytes);

}  // namespace plyx::cli
