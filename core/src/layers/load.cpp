#include "layers/load.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format.hpp"
#include "layers/mapped.hpp"
#include "tree/builder.hpp"
#include "tree/memory.hpp"
#include "read/text.hpp"
#include "read/unicode.hpp"

namespace plyx {

namespace {

// Files at least this big are mapped rather than read, when mapping is on.
constexpr std::size_t kMapAtLeast = std::size_t{64} << 10;

Error not_utf8() { return Error(ErrorKind::NotUtf8, "stream did not contain valid UTF-8"); }

Error too_large(std::size_t max_bytes) {
  std::string text = max_bytes % (std::size_t{1} << 30) == 0
                         ? "input is larger than " + std::to_string(max_bytes >> 30) + " GiB, the most plyx reads"
                         : "input is larger than " + std::to_string(max_bytes) + " bytes, the most plyx reads";
  return Error(ErrorKind::Unreadable, std::move(text));
}

// Reads everything from `fd` into one text, refusing more than `max_bytes`
// and text that is not UTF-8.
std::expected<std::string, Error> read_all(int fd, std::size_t max_bytes) {
  std::string text;
  std::size_t capacity = 65536;
  struct stat info{};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::size_t>(info.st_size) > max_bytes) return std::unexpected(too_large(max_bytes));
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
  if (read_error != 0) return std::unexpected(os_error(read_error, ErrorKind::Unreadable));
  if (used > max_bytes) return std::unexpected(too_large(max_bytes));
  // Both formats are UTF-8 text; anything else is refused as unreadable before
  // a reader sees it, whatever the format.
  if (!utf8::valid(text)) return std::unexpected(not_utf8());
  return text;
}

// One source's text, ready to parse.
struct LayerText {
  std::string name;  // for messages: the path, the in-memory name, or "<stdin>"
  std::string reading;  // the context of a failure to read: "reading `{path}`", "reading stdin"
  Format format = Format::Json;
  std::string_view text;
  const MappedFile* mapped = nullptr;
  bool shared = false;  // the arena keeps the text: the tree may point into it
  // Not yet known to be UTF-8 or free of NUL bytes (a mapped file, read by
  // nobody before the parser).
  bool unchecked = false;
  bool absent = false;  // an optional file that is not there
};

std::optional<Error> check_format(const Source& source, LayerText& layer) {
  std::optional<Format> format = source.format;
  if (!format && source.kind != Source::Kind::Stdin) format = format_from_path(source.name);
  if (format) {
    layer.format = *format;
    return std::nullopt;
  }
  if (source.kind == Source::Kind::Stdin) {
    return Error(ErrorKind::StdinNeedsFormat, "`-` reads stdin, which has no extension");
  }
  return Error(ErrorKind::UnknownExtension, "cannot infer a format from `" + source.name + "`", source.name);
}

// The text of an open regular file, mapped rather than read when that is
// asked for and worth it. Takes the descriptor over.
std::expected<void, Error> read_file(LayerText& layer, int fd, Arena& arena, const LoadOptions& options) {
  struct stat info{};
  if (options.map_files && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) >= kMapAtLeast) {
    auto size = static_cast<std::size_t>(info.st_size);
    if (size > options.max_bytes) {
      ::close(fd);
      return std::unexpected(too_large(options.max_bytes));
    }
    if (auto mapped = MappedFile::map(fd, size, layer.name)) {
      layer.mapped = arena.keep(std::move(*mapped));
      layer.text = layer.mapped->text();
      layer.shared = true;
      layer.unchecked = true;
      return {};
    }
    // Refused (the guard's table is full, say): read it instead.
  }
  auto text = read_all(fd, options.max_bytes);
  ::close(fd);
  if (!text) return std::unexpected(std::move(text.error()));
  layer.text = arena.keep_text(std::move(*text));
  layer.shared = true;
  return {};
}

LayerInfo layer_info(const Source& source) {
  switch (source.kind) {
    case Source::Kind::File: return LayerInfo{LayerInfo::Kind::File, source.name, 0};
    case Source::Kind::Stdin: return LayerInfo{LayerInfo::Kind::Stdin, "<stdin>", 0};
    case Source::Kind::Text: break;
  }
  return LayerInfo{LayerInfo::Kind::Text, source.name, 0};
}

std::expected<LayerText, Error> read_source(const Source& source, Arena& arena, const LoadOptions& options) {
  LayerText layer;
  layer.name = source.display_name();
  if (source.kind == Source::Kind::File) {
    struct stat info{};
    if (::stat(source.name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return std::unexpected(
          Error(ErrorKind::Directory, "`" + source.name + "` is a directory; plyx takes files as layers", source.name));
    }
  }
  if (auto error = check_format(source, layer)) return std::unexpected(std::move(*error));
  switch (source.kind) {
    case Source::Kind::Text:
      layer.reading = "reading `" + source.name + "`";
      if (!utf8::valid(source.text)) return std::unexpected(Error::context(layer.reading, not_utf8()));
      layer.text = source.text;  // the caller's: the tree copies what it needs
      return layer;
    case Source::Kind::Stdin: {
      layer.reading = "reading stdin";
      auto text = read_all(options.stdin_fd, options.max_bytes);
      if (!text) return std::unexpected(Error::context(layer.reading, std::move(text.error())));
      layer.text = arena.keep_text(std::move(*text));
      layer.shared = true;
      return layer;
    }
    case Source::Kind::File: break;
  }
  layer.reading = "reading `" + source.name + "`";
  int fd;
  do {
    fd = ::open(source.name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT && source.optional) {
      layer.absent = true;
      return layer;
    }
    ErrorKind kind = errno == ENOENT ? ErrorKind::FileNotFound : ErrorKind::Unreadable;
    Error cause = os_error(errno, kind);
    return std::unexpected(Error::context(layer.reading, std::move(cause)));
  }
  if (auto read = read_file(layer, fd, arena, options); !read) {
    return std::unexpected(Error::context(layer.reading, std::move(read.error())));
  }
  return layer;
}

// The layer's text parsed. A text nobody has checked yet is held to the same
// rules as one read: it ends at a NUL byte, and what comes before must be
// UTF-8, or the layer cannot be read at all. The JSON reader checks every
// byte it accepts, so a JSON text is checked only when it fails; a TOML text
// is checked first, once, for the reader.
std::expected<Value, Error> parse_layer(const LayerText& layer, Builder& builder) {
  ParseOptions options{layer.shared, !layer.unchecked};
  if (!layer.unchecked) return parse(layer.format, layer.text, layer.name, builder, options);
  // Where the text stops: its end, its first NUL, or a byte that is not UTF-8.
  auto not_utf8_at = [&](std::size_t at) { return at < layer.text.size() && layer.text[at] != '\0'; };
  if (layer.format == Format::Json) {
    auto value = parse(layer.format, layer.text, layer.name, builder, options);
    if (!value && not_utf8_at(utf8::first_invalid_or_nul(layer.text))) {
      return std::unexpected(Error::context(layer.reading, not_utf8()));
    }
    return value;
  }
  std::size_t at = utf8::first_invalid_or_nul(layer.text);
  if (not_utf8_at(at)) return std::unexpected(Error::context(layer.reading, not_utf8()));
  std::string_view text = layer.text.substr(0, at < layer.text.size() ? at + 1 : at);  // through the NUL
  options.checked = true;
  return parse(layer.format, text, layer.name, builder, options);
}

}  // namespace

std::expected<std::vector<Layer>, Error> load_layers(const std::vector<Source>& sources, Builder& builder,
                                                     const LoadOptions& options) {
  Arena& arena = builder.arena();
  std::vector<Layer> layers;
  layers.reserve(sources.size());
  for (const Source& source : sources) {
    auto text = read_source(source, arena, options);
    if (!text) return std::unexpected(std::move(text.error()));
    if (text->absent) {
      layers.push_back(Layer{builder.object(), {}, std::nullopt});
      continue;
    }
    if (builder.log() != nullptr) {
      // Places are worked out from the text when they are shown, so the
      // document keeps every layer's text, the caller's too.
      if (!text->shared) {
        text->text = arena.keep_text(std::string(text->text));
        text->shared = true;
      }
      builder.begin_layer(layer_info(source), text->text);
    }
    auto value = parse_layer(*text, builder);
    // A file that changed under its mapping may have been read half old,
    // half new: that, not what the reader made of it, is the error.
    if (text->mapped != nullptr) {
      if (auto damage = text->mapped->damage()) return std::unexpected(std::move(*damage));
    }
    if (!value) return std::unexpected(std::move(value.error()));
    layers.push_back(Layer{std::move(*value), text->text, text->format});
  }
  return layers;
}

}  // namespace plyx
