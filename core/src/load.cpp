#include "plyx/load.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mapped.hpp"
#include "memory.hpp"
#include "parse.hpp"
#include "unicode.hpp"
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

namespace {

// A file argument checked and opened: whether it is a directory and what its
// format is come first, before anything is read.
struct OpenFile {
  std::string path;
  Format format;
  int fd;
};

std::expected<OpenFile, Error> open_file(std::string_view arg, std::optional<Format> forced) {
  std::string path(arg);
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return std::unexpected(LoadError{LoadError::Case::Directory, path}.to_error());
  }
  std::optional<Format> format = forced ? forced : format_from_path(path);
  if (!format) {
    return std::unexpected(LoadError{LoadError::Case::UnknownExtension, path}.to_error());
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Error::context("reading `" + path + "`", os_error(errno)));
  return OpenFile{std::move(path), *format, fd};
}

Error unreadable(std::string_view path, Error cause) {
  return Error::context("reading `" + std::string(path) + "`", std::move(cause));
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
  auto file = open_file(arg, forced);
  if (!file) return std::unexpected(std::move(file.error()));
  auto text = read_all(file->fd, max_bytes);
  ::close(file->fd);
  if (!text) return std::unexpected(unreadable(file->path, std::move(text.error())));
  return Input{false, std::move(file->path), file->format, std::move(*text)};
}

namespace {

// Files at least this big are mapped rather than read, when a storage can
// keep the mapping for as long as the values point into it.
constexpr std::size_t kMapAtLeast = std::size_t{64} << 10;

class KeptText final : public Storage::Kept {
 public:
  explicit KeptText(std::string kept) : text(std::move(kept)) {}
  std::string text;
};

// One layer's text, and whether the tree may point into it: it may when the
// storage of the open scope keeps the text.
struct LayerText {
  bool is_stdin = false;
  std::string name;
  Format format = Format::Json;
  std::string_view text;
  std::string owned;  // the text, when no storage keeps it
  const MappedFile* mapped = nullptr;
  bool shared = false;
  // Not yet known to be UTF-8 or to be free of NUL bytes (a mapped file, read
  // by nobody before the parser).
  bool unchecked = false;

  std::string display_name() const { return is_stdin ? "<stdin>" : name; }
};

// The text read whole: kept by the storage when there is one.
void hold(LayerText& layer, std::string text, Storage* storage) {
  if (storage != nullptr) {
    layer.text = storage->keep(std::make_unique<KeptText>(std::move(text)))->text;
    layer.shared = true;
  } else {
    layer.owned = std::move(text);
    layer.text = layer.owned;
  }
}

// A regular file mapped instead of read. Nothing when it cannot be (too
// small to be worth it, not a regular file, no storage to keep the mapping,
// or mmap refused): the file is then read.
std::optional<std::expected<void, Error>> map_file(LayerText& layer, int fd, Storage* storage) {
  struct stat info{};
  if (storage == nullptr || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto size = static_cast<std::size_t>(info.st_size);
  if (size < kMapAtLeast) return std::nullopt;
  if (size > kMaxInputBytes) return std::unexpected(unreadable(layer.name, Error(too_large(kMaxInputBytes))));
  auto mapped = MappedFile::map(fd, size, layer.name);
  if (!mapped) return std::nullopt;
  layer.mapped = storage->keep(std::move(*mapped));
  layer.text = layer.mapped->text();
  layer.shared = true;
  layer.unchecked = true;
  return std::expected<void, Error>{};
}

// The layer's text parsed. A text nobody has checked yet is held to the same
// rules as one read: it ends at a NUL byte, and what comes before must be
// UTF-8, or the layer cannot be read at all. The JSON reader checks every
// byte it accepts, so a JSON text is checked only when it fails; a TOML text
// is checked first, once, for the reader.
std::expected<Value, Error> parse_layer(const LayerText& layer, bool& non_finite) {
  std::string name = layer.display_name();
  if (!layer.unchecked) return parse(layer.format, layer.text, name, layer.shared, true, &non_finite);
  // Where the text stops: its end, its first NUL, or a byte that is not UTF-8.
  auto stop = [&] { return utf8::first_invalid_or_nul(layer.text); };
  auto not_utf8 = [&](std::size_t at) { return at < layer.text.size() && layer.text[at] != '\0'; };
  auto unreadable_text = [&] { return unreadable(layer.name, Error("stream did not contain valid UTF-8")); };
  if (layer.format == Format::Json) {
    auto value = parse(layer.format, layer.text, name, layer.shared, false, &non_finite);
    if (!value && not_utf8(stop())) return std::unexpected(unreadable_text());
    return value;
  }
  std::size_t at = stop();
  if (not_utf8(at)) return std::unexpected(unreadable_text());
  std::string_view text = layer.text.substr(0, at < layer.text.size() ? at + 1 : at);  // through the NUL
  return parse(layer.format, text, name, layer.shared, true, &non_finite);
}

std::expected<LayerText, Error> read_layer(const Source& source, int stdin_fd) {
  Storage* storage = current_storage();
  LayerText layer;
  switch (source.kind) {
    case Source::Kind::Text: {
      std::optional<Format> format = source.format ? source.format : format_from_path(source.name);
      if (!format) {
        return std::unexpected(LoadError{LoadError::Case::UnknownExtension, source.name}.to_error());
      }
      if (!utf8::valid(source.text)) {
        return std::unexpected(unreadable(source.name, Error("stream did not contain valid UTF-8")));
      }
      layer.name = source.name;
      layer.format = *format;
      layer.text = source.text;  // the caller's: the tree copies what it needs
      return layer;
    }
    case Source::Kind::Stdin: {
      auto input = read_input("-", source.format, stdin_fd);
      if (!input) return std::unexpected(std::move(input.error()));
      layer.is_stdin = true;
      layer.format = input->format;
      hold(layer, std::move(input->text), storage);
      return layer;
    }
    case Source::Kind::File: break;
  }
  auto file = open_file(source.name, source.format);
  if (!file) return std::unexpected(std::move(file.error()));
  layer.name = std::move(file->path);
  layer.format = file->format;
  if (auto mapped = map_file(layer, file->fd, storage)) {
    if (!*mapped) {
      if (layer.mapped == nullptr) ::close(file->fd);
      return std::unexpected(std::move(mapped->error()));
    }
    return layer;
  }
  auto text = read_all(file->fd, kMaxInputBytes);
  ::close(file->fd);
  if (!text) return std::unexpected(unreadable(layer.name, std::move(text.error())));
  hold(layer, std::move(*text), storage);
  return layer;
}

}  // namespace

std::expected<Layers, Error> load_layers(const std::vector<Source>& sources, int stdin_fd) {
  Layers layers;
  layers.values.reserve(sources.size());
  layers.formats.reserve(sources.size());
  for (const Source& source : sources) {
    auto layer = read_layer(source, stdin_fd);
    if (!layer) return std::unexpected(std::move(layer.error()));
    bool non_finite = false;
    auto value = parse_layer(*layer, non_finite);
    // A file that changed under its mapping may have been read half old,
    // half new: that, not what the reader made of it, is the error.
    if (layer->mapped != nullptr) {
      if (auto damage = layer->mapped->damage()) return std::unexpected(std::move(*damage));
    }
    if (!value) return std::unexpected(std::move(value.error()));
    layers.values.push_back(std::move(*value));
    layers.formats.push_back(layer->format);
    layers.non_finite = layers.non_finite || non_finite;
  }
  return layers;
}

}  // namespace plyx
