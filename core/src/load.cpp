#include "plyx/load.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memory.hpp"
#include "plyx/text.hpp"

namespace plyx {

std::string LoadError::message() const {
  switch (kind) {
    case Case::StdinNeedsFormat: return "`-` reads stdin, which has no extension";
    case Case::Directory: return "`" + path + "` is a directory; plyx takes files as layers";
    case Case::UnknownExtension: return "cannot infer a format from `" + path + "`";
  }
  return {};
}

Error LoadError::to_error() const {
  switch (kind) {
    case Case::StdinNeedsFormat: return Error(ErrorKind::StdinNeedsFormat, message());
    case Case::Directory: return Error(ErrorKind::Directory, message(), path);
    case Case::UnknownExtension: return Error(ErrorKind::UnknownExtension, message(), path);
  }
  return Error(message());
}

namespace {

std::string too_large(std::size_t max_bytes) {
  if (max_bytes % (std::size_t{1} << 30) == 0) {
    return "input is larger than " + std::to_string(max_bytes >> 30) + " GiB, the most plyx reads";
  }
  return "input is larger than " + std::to_string(max_bytes) + " bytes, the most plyx reads";
}

// Reads everything from `fd` into one text, refusing more than `max_bytes`
// and text that is not UTF-8.
std::expected<std::string, Error> read_all(int fd, std::size_t max_bytes) {
  std::string text;
  std::size_t capacity = 65536;
  struct stat info{};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::size_t>(info.st_size) > max_bytes) {
      return std::unexpected(Error(too_large(max_bytes)));
    }
    capacity = static_cast<std::size_t>(info.st_size) + 1;  // +1 sees the end in one read
  }
  std::size_t used = 0;
  int read_error = 0;
  bool at_end = false;
  while (!at_end && read_error == 0 && used <= max_bytes) {
    capacity = std::min(std::max(capacity, used * 2), max_bytes + 1);
    if (capacity <= used) break;  // holds max_bytes + 1 bytes: too large
    // Grows without zero-filling: read() overwrites the new bytes at once.
    text.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
      advise_huge_pages(data + used, size - used);
      while (used < size) {
        ssize_t got = ::read(fd, data + used, size - used);
        if (got < 0) {
          if (errno == EINTR) continue;
          read_error = errno;
          break;
        }
        if (got == 0) {
          at_end = true;
          break;
        }
        const void* nul = std::memchr(data + used, 0, static_cast<std::size_t>(got));
        used += static_cast<std::size_t>(got);
        if (nul != nullptr) {
          // Neither format allows a NUL byte, so the text up to it is enough for
          // the parser to report it at its place, and a stream of them
          // (/dev/zero) fails at once instead of after a gigabyte.
          used = static_cast<std::size_t>(static_cast<const char*>(nul) - data) + 1;
          at_end = true;
          break;
        }
      }
      return used;
    });
  }
  if (read_error != 0) return std::unexpected(os_error(read_error));
  if (used > max_bytes) return std::unexpected(Error(too_large(max_bytes)));
  // Both formats are UTF-8 text; anything else is refused as unreadable before
  // a reader sees it, whatever the format.
  if (!utf8::valid(text)) return std::unexpected(Error("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

std::expected<Input, Error> read_input(std::string_view arg, std::optional<Format> forced,
                                       int stdin_fd, std::size_t max_bytes) {
  if (arg == "-") {
    if (!forced) return std::unexpected(LoadError{LoadError::Case::StdinNeedsFormat, {}}.to_error());
    auto text = read_all(stdin_fd, max_bytes);
    if (!text) return std::unexpected(Error::context("reading stdin", std::move(text.error())));
    return Input{true, {}, *forced, std::move(*text)};
  }

  std::string path(arg);
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return std::unexpected(LoadError{LoadError::Case::Directory, path}.to_error());
  }
  std::optional<Format> format = forced ? forced : format_from_path(path);
  if (!format) {
    return std::unexpected(LoadError{LoadError::Case::UnknownExtension, path}.to_error());
  }

  auto context = [&](Error cause) {
    return std::unexpected(Error::context("reading `" + path + "`", std::move(cause)));
  };
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return context(os_error(errno));
  auto text = read_all(fd, max_bytes);
  ::close(fd);
  if (!text) return context(std::move(text.error()));
  return Input{false, std::move(path), *format, std::move(*text)};
}

namespace {

// The source's text and format; a text held in memory is checked as a file's
// would be.
std::expected<Input, Error> read_source(const Source& source, int stdin_fd) {
  if (source.kind == Source::Kind::File) return read_input(source.name, source.format, stdin_fd);
  if (source.kind == Source::Kind::Stdin) return read_input("-", source.format, stdin_fd);
  std::optional<Format> format = source.format ? source.format : format_from_path(source.name);
  if (!format) {
    return std::unexpected(LoadError{LoadError::Case::UnknownExtension, source.name}.to_error());
  }
  if (!utf8::valid(source.text)) {
    return std::unexpected(Error::context("reading `" + source.name + "`",
                                          Error("stream did not contain valid UTF-8")));
  }
  return Input{false, source.name, *format, {}};
}

}  // namespace

std::expected<Layers, Error> load_layers(const std::vector<Source>& sources, int stdin_fd,
                                         void (*before_parse)(std::size_t text_bytes)) {
  Layers layers;
  layers.values.reserve(sources.size());
  layers.formats.reserve(sources.size());
  for (const Source& source : sources) {
    auto input = read_source(source, stdin_fd);
    if (!input) return std::unexpected(std::move(input.error()));
    std::string_view text = source.kind == Source::Kind::Text ? std::string_view(source.text) : input->text;
    if (before_parse != nullptr) before_parse(text.size());
    auto value = parse(input->format, text, input->display_name());
    if (!value) return std::unexpected(std::move(value.error()));
    std::string().swap(input->text);  // release the text before the next layer
    layers.values.push_back(std::move(*value));
    layers.formats.push_back(input->format);
  }
  return layers;
}

}  // namespace plyx
