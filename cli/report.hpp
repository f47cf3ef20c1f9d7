// Writing a failed run's error where the user reads it.
#pragma once

#include <string_view>

#include "plyx/error.hpp"

namespace plyx::cli {

// Writes render_error_chain's pieces to `fd`, one write per piece.
void print_error_chain(const Error& error, int fd = 2);

// Writes all of `text` to `fd`, retrying interrupted writes. A failure is
// dropped: with standard error gone there is nobody left to tell. Allocates
// nothing, so it can still report running out of memory.
void write_diagnostic(int fd, std::string_view text) noexcept;

}  // namespace plyx::cli
