// One invocation of plyx: the command line becomes a request, the library
// carries it out, and the document goes to standard output.
#pragma once

#include <span>
#include <string_view>

#include "cli.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/request.hpp"

namespace plyx::cli {

// The descriptors a run reads from and writes to.
struct Io {
  int in = 0;
  int out = 1;
  int err = 2;
};

// What the parsed command line asks of the library, in the options every
// front end gives it (see plyx::prepare).
RequestOptions request_options(const Cli& cli, int stdin_fd = 0);

// Writes to a descriptor (standard output). A reader that went away (broken
// pipe) and a descriptor that is not open both count as success: the sink
// then wants no more text and drops any it is still given, as there is
// nobody to give the document to and nothing went wrong. Any other failure is
// "writing to stdout" with the system's error as its cause.
class DescriptorSink final : public Sink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  std::expected<void, Error> put(std::string_view piece) override;
  bool wants_more() const noexcept override { return !gone_; }

 private:
  int fd_;
  bool gone_ = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes its number (a layer's file would otherwise be
// read again as standard input, or written to as standard output). Must come
// before anything is opened. Returns the descriptors a run uses, -1 for each
// that was closed: a `-` layer still fails to read it, and text for it still
// goes nowhere, as with the descriptor closed.
Io claim_standard_descriptors() noexcept;

// The whole invocation; returns the exit status (0, 1 or 2) and never throws.
// Ignores SIGPIPE for the rest of the process.
int run(std::span<const std::string_view> argv, Io io = {});
// The program: claims the standard descriptors, then runs.
int run(int argc, char** argv);

}  // namespace plyx::cli
