/*
 * Sends a rendered error chain to a descriptor through plain write calls, piece by piece.
 */
#include "report.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "plyx/report.hpp"

namespace plyx::cli {

void print_error_chain(const Error& error, int fd) {
  for (const std::string& piece : render_error_chain(error)) write_diagnostic(fd, piece);
}

void write_diagnostic(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A write may take only part: 3 of 10 bytes leaves 7 for the next turn.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace plyx::cli
