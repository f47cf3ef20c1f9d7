#include "run.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>

#include "heap.hpp"
#include "json/json.hpp"
#include "plyx/interp/interp.hpp"
#include "plyx/load.hpp"
#include "plyx/merge.hpp"
#include "plyx/set.hpp"
#include "report.hpp"

namespace plyx::cli {

namespace {

// A path of thousands of keys would flood the terminal; its start is enough
// to recognise it.
std::string abbreviated(std::string text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return text;
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  if (cut > 0 && text[cut - 1] == '.') --cut;
  text.resize(cut);
  return text + "...";
}

Error os_error(int code) {
  return Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

}  // namespace

std::expected<std::vector<Value>, Error> build_set_layers(const std::vector<PathLeaf>& set) {
  std::vector<Value> layers;
  layers.reserve(set.size());
  for (const PathLeaf& leaf : set) {
    // A layer as deep as the path is long would be as hard on every later
    // stage as a JSON file nested that deep, which the reader refuses. The
    // value is bounded on its own: it reads as a JSON layer or is a string.
    const SegList& segs = leaf.path.segs;
    bool keys_only = std::ranges::none_of(segs, &Seg::is_index);
    if (keys_only && segs.size() > json::kMaxDepth) {
      std::string message = "`";
      message += abbreviated(render_path(segs));
      message += "` nests deeper than " + std::to_string(json::kMaxDepth) + " levels";
      return std::unexpected(Error(std::move(message)));
    }
    auto layer = set_layer(leaf.path, json_or_string(leaf.value));
    if (!layer) return std::unexpected(attach_set_hint(layer.error().to_error()));
    layers.push_back(std::move(*layer));
  }
  return layers;
}

std::expected<Format, Error> choose_output_format(std::optional<Format> forced,
                                                  std::span<const Format> formats) {
  if (forced) return *forced;
  std::vector<Format> distinct;
  for (Format f : formats) {
    if (std::ranges::find(distinct, f) == distinct.end()) distinct.push_back(f);
  }
  if (distinct.empty()) return Format::Json;
  if (distinct.size() == 1) return distinct.front();
  return std::unexpected(Error("inputs mix " + std::string(format_name(distinct[0])) + " and " +
                               std::string(format_name(distinct[1])) +
                               " formats; -f is required to choose the output format\n"
                               "help: pass -f json or -f toml"));
}

std::expected<std::string, Error> build_document(const Cli& cli, const Env& env, int stdin_fd) {
  auto set_layers = build_set_layers(cli.set);
  if (!set_layers) return std::unexpected(std::move(set_layers.error()));

  auto loaded = load_layers(cli.files, cli.input_format, stdin_fd, prepare_heap);
  if (!loaded) return std::unexpected(attach_hint(std::move(loaded.error())));

  auto format = choose_output_format(cli.format, loaded->formats);
  if (!format) return std::unexpected(std::move(format.error()));

  std::vector<Value> layers = std::move(loaded->values);
  layers.reserve(layers.size() + set_layers->size());
  std::ranges::move(*set_layers, std::back_inserter(layers));
  set_layers->clear();
  auto merged = merge_layers(std::move(layers), MergeOptions{cli.strict, cli.shallow});
  if (!merged) return std::unexpected(attach_hint(merged.error().to_error()));
  Value document = std::move(*merged);

  if (cli.interpolate) {
    auto resolved = interp::interpolate(std::move(document), env);
    if (!resolved) return std::unexpected(attach_hint(resolved.error().to_error()));
    document = std::move(*resolved);
  }

  auto text = emit(std::move(document), *format, !cli.compact, cli.null_as);
  if (!text) return std::unexpected(attach_hint(std::move(text.error())));
  return std::move(*text);
}

std::expected<void, Error> write_document(std::string_view text, int fd) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE || errno == EBADF) return {};
      return std::unexpected(Error::context("writing to stdout", os_error(errno)));
    }
    if (n == 0) {
      return std::unexpected(
          Error::context("writing to stdout", Error("failed to write whole buffer")));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

int run(std::span<const std::string_view> argv, Io io) {
  // A reader that quits early must show up as EPIPE from write, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    auto cli = Cli::parse(argv);
    if (!cli) {
      const EarlyExit& exit = cli.error();
      write_diagnostic(io.err, exit.err);
      if (auto written = write_document(exit.out, io.out); !written) {
        print_error_chain(written.error(), io.err);
        return 1;
      }
      return exit.status;
    }
    ProcessEnv env;
    auto text = build_document(*cli, env, io.in);
    if (!text) {
      print_error_chain(text.error(), io.err);
      return 1;
    }
    if (auto written = write_document(*text, io.out); !written) {
      print_error_chain(written.error(), io.err);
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

int run(int argc, char** argv) {
  try {
    std::vector<std::string_view> args(argv, argv + argc);
    return run(args);
  } catch (const std::bad_alloc&) {
    write_diagnostic(2, "error: out of memory\n");
    return 1;
  }
}

}  // namespace plyx::cli
