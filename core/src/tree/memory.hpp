#pragma once

#include <cstddef>

namespace plyx {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size)
// with huge pages. Only worth it for big buffers about to be filled: each
// huge page then costs one fault instead of 512. A hint: failures are ignored
// and small ranges are left alone.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace plyx
