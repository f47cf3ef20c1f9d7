// One invocation of plyx, stage by stage: --set layers, file layers, output
// format, merge, interpolation, emission, and the single write to stdout.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "plyx/env.hpp"
#include "plyx/error.hpp"
#include "plyx/format.hpp"
#include "plyx/ir.hpp"

namespace plyx::cli {

// The descriptors a run reads from and writes to.
struct Io {
  int in = 0;
  int out = 1;
  int err = 2;
};

// One layer per --set, in order, with the --set hint attached to a failure.
// A layer may nest at most as deep as a JSON document may.
std::expected<std::vector<Value>, Error> build_set_layers(const std::vector<PathLeaf>& set);

// `-f` if given; otherwise the one format all file layers share, JSON when
// there are none, and an error when they mix.
std::expected<Format, Error> choose_output_format(std::optional<Format> forced,
                                                  std::span<const Format> formats);

// Every stage after parsing up to the output text. The error comes back with
// its hints attached, ready to print.
std::expected<std::string, Error> build_document(const Cli& cli, const Env& env, int stdin_fd = 0);

// Writes all of `text` to `fd` (standard output) at once. A reader that went
// away (broken pipe) and a descriptor that is not open both count as success:
// there is nobody to give the document to, and nothing went wrong.
std::expected<void, Error> write_document(std::string_view text, int fd = 1);

// The whole invocation; returns the exit status (0, 1 or 2) and never throws.
// Ignores SIGPIPE for the rest of the process.
int run(std::span<const std::string_view> argv, Io io = {});
int run(int argc, char** argv);

}  // namespace plyx::cli
