// Turning a failed run's error into what the user reads on stderr.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plyx/error.hpp"

namespace plyx::cli {

// The error with its kind's help lines appended (a plain message without a
// cause), or the error unchanged when its kind has no hint. Covers loading,
// merging, interpolation and the output conversions.
Error attach_hint(Error error);

// The --set step's hint for an index in a key path; other errors unchanged.
Error attach_set_hint(Error error);

// "error: " + message, then "  caused by: " + message for each cause, each
// piece ending in a line feed. A message's own line breaks are kept as they are.
std::vector<std::string> render_error_chain(const Error& error);

// Writes the rendered chain to `fd`, one line (with its continuation lines)
// per write.
void print_error_chain(const Error& error, int fd = 2);

// Writes all of `text` to `fd`, retrying interrupted writes. A failure is
// dropped: with standard error gone there is nobody left to tell. Allocates
// nothing, so it can still report running out of memory.
void write_diagnostic(int fd, std::string_view text) noexcept;

}  // namespace plyx::cli
