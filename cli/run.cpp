#include "run.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <new>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

#include "wording.hpp"
#include "plyx/load.hpp"
#include "origins.hpp"
#include "report.hpp"

namespace plyx::cli {

RequestOptions request_options(const Cli& cli, int stdin_fd) {
  RequestOptions options;
  options.layers.reserve(cli.files.size());
  for (const std::string& file : cli.files) options.layers.push_back(Source::argument(file, cli.input_format));
  options.set = cli.set;
  options.env_prefix = cli.env_prefix;
  options.unset = cli.unset;
  options.strict = cli.strict;
  options.shallow = cli.shallow;
  options.arrays = cli.arrays;
  options.interpolate = cli.interpolate;
  options.output = Output{cli.format, !cli.compact, cli.null_as};
  options.stdin_fd = stdin_fd;
  options.map_files = true;
  // The output format is chosen before the merge, so that a command line
  // that mixes formats without -f fails the same way whatever else is wrong.
  options.formats_must_agree = true;
  if (!cli.explain.empty() || cli.origins || cli.annotate) options.track_origins = true;
  // Explaining writes no document, so it needs no output format: layers of
  // both formats are fine without -f. One value may not need one either,
  // which only the built document can tell.
  if (!cli.explain.empty() || cli.origins || cli.get) options.formats_must_agree = false;
  options.schema = cli.schema;
  options.schema_maps = cli.schema_maps;
  options.schema_formats = cli.schema_formats;
  return options;
}

std::expected<void, Error> DescriptorSink::put(std::string_view piece) {
  while (!piece.empty() && !gone_) {
    ssize_t n = ::write(fd_, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE || errno == EBADF) {
        gone_ = true;
        break;
      }
      return std::unexpected(Error::context("writing to stdout", os_error(errno, ErrorKind::Output)));
    }
    if (n == 0) {
      return std::unexpected(
          Error::context("writing to stdout", Error(ErrorKind::Output, "failed to write whole buffer")));
    }
    piece.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// The library checks the paths of --set and of --unset for an index alike,
// and names the path; only the command line knows which option gave it.
bool names_an_unset_path(const Error& error, const Cli& cli) {
  auto gave = [&](std::expected<RefPath, PathError> path) {
    if (!path) return false;
    auto keys = std::move(*path).try_into_keys();
    return !keys && keys.error().path == error.subject();
  };
  return std::ranges::any_of(cli.unset,
                             [&](const std::string& text) { return gave(RefPath::from_str(text, PathForm::Quoted)); }) &&
         std::ranges::none_of(cli.set, [&](const std::string& text) {
           auto leaf = PathLeaf::from_str(text);
           return leaf && gave(std::move(leaf->path));
         });
}

void report(Error error, const Cli& cli, int fd) {
  if (error.kind() == ErrorKind::IndexInKeyPath && names_an_unset_path(error, cli)) {
    error = for_unset(std::move(error));
  } else {
    error = for_program(std::move(error));
  }
  print_error_chain(error, fd);
}

// Strings, booleans, integers and date-times are written alike by both
// formats (an integer that only JSON holds, JSON writes), so printing one
// needs no output format; a float's spelling differs between them (1e-7,
// 0.0000001), and containers and null differ anyway.
bool printed_alike(const Value& value) {
  return value.is_string() || value.is_bool() || value.is_datetime() ||
         (value.is_number() && value.num_form() != NumForm::Float);
}

// The document of the request, holding to its schema when --schema names
// one (each violation named as --explain names places); nothing, once the
// failure is reported, when it cannot be built or does not hold.
std::optional<Document> checked_document(const Cli& cli, const Prepared& prepared, const Env& env, int err) {
  auto document = build(prepared.request, env);
  if (!document) {
    report(std::move(document.error()), cli, err);
    return std::nullopt;
  }
  if (auto rejected = check(prepared, *document, env, place_label)) {
    print_error_chain(rejected->error, err);
    return std::nullopt;
  }
  return std::move(*document);
}

// A run that prints the value at one path instead of the document.
int run_get(const Cli& cli, const Env& env, Io io, Sink& out, const Prepared& prepared) {
  auto document = checked_document(cli, prepared, env, io.err);
  if (!document) return 1;
  Output output = prepared.request.output;
  if (!output.format && !document->format()) {
    const Value* value = document->find(*cli.get);
    if (value != nullptr && printed_alike(*value)) output.format = Format::Json;
  }
  if (auto done = write_at(*document, *cli.get, output, out); !done) {
    report(std::move(done.error()), cli, io.err);
    return 1;
  }
  return 0;
}

// A run that prints what the document's origins say, instead of or beside
// the document; the status it ends with.
int run_with_origins(const Cli& cli, const Env& env, Io io, Sink& out, const Prepared& prepared) {
  auto document = checked_document(cli, prepared, env, io.err);
  if (!document) return 1;
  std::expected<void, Error> done;
  if (cli.annotate) {
    done = write_annotated(*document, prepared.request.output, out, layer_label);
  } else if (cli.origins) {
    done = write_origins(*document, out);
  } else if (auto explained = explain(*document, cli.explain, out); !explained) {
    for (Error& error : explained.error()) print_error_chain(for_program(std::move(error)), io.err);
    return 1;
  }
  if (!done) {
    print_error_chain(for_program(std::move(done.error())), io.err);
    return 1;
  }
  return 0;
}

}  // namespace

int run(std::span<const std::string_view> argv, Io io) {
  // A reader that quits early must show up as EPIPE from write, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    auto cli = Cli::parse(argv);
    DescriptorSink out(io.out);
    if (!cli) {
      const EarlyExit& exit = cli.error();
      write_diagnostic(io.err, exit.err);
      if (auto written = out.put(exit.out); !written) {
        print_error_chain(written.error(), io.err);
        return 1;
      }
      return exit.status;
    }
    ProcessEnv env;
    // The command line has checked every text already: what can fail here
    // is the schema.
    auto prepared = prepare(request_options(*cli, io.in));
    if (!prepared) {
      print_error_chain(for_schema(std::move(prepared.error())), io.err);
      return 1;
    }
    if (!cli->explain.empty() || cli->origins || cli->annotate) return run_with_origins(*cli, env, io, out, *prepared);
    if (cli->get) return run_get(*cli, env, io, out, *prepared);
    if (prepared->schema) {
      auto document = checked_document(*cli, *prepared, env, io.err);
      if (!document) return 1;
      if (auto done = write(*document, prepared->request.output, out); !done) {
        report(std::move(done.error()), *cli, io.err);
        return 1;
      }
      return 0;
    }
    if (auto done = plyx::run(prepared->request, env, out); !done) {
      report(std::move(done.error()), *cli, io.err);
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    write_diagnostic(io.err, "error: out of memory\n");
  } catch (const std::length_error&) {
    // A size past what the allocator can even ask for.
    write_diagnostic(io.err, "error: out of memory\n");
  } catch (const std::exception& e) {
    write_diagnostic(io.err, "error: internal error: ");
    write_diagnostic(io.err, e.what());
    write_diagnostic(io.err, "\n");
  }
  return 1;
}

Io claim_standard_descriptors() noexcept {
  Io io;
  int* used[] = {&io.in, &io.out, &io.err};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    *used[fd] = -1;
    // The lowest free number, as those below it are open by now; dup2 only
    // in case /dev/null could not fill one of them.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return io;
}

int run(int argc, char** argv) {
  Io io = claim_standard_descriptors();
  try {
    std::vector<std::string_view> args(argv, argv + argc);
    return run(args, io);
  } catch (const std::bad_alloc&) {
    write_diagnostic(io.err, "error: out of memory\n");
    return 1;
  }
}

}  // namespace plyx::cli
