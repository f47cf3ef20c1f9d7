#include "origins/origin.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "read/bytes.hpp"

#include "tree/document.hpp"
#include "read/json.hpp"
#include "write/json.hpp"
#include "layers/path.hpp"
#include "read/text.hpp"
#include "write/text_out.hpp"
#include "tree/members.hpp"

namespace plyx {

const char* LayerInfo::kind_name() const noexcept {
  switch (kind) {
    case Kind::File: return "file";
    case Kind::Stdin: return "stdin";
    case Kind::Text: return "text";
    case Kind::Set: return "set";
    case Kind::Environment: return "env";
  }
  return "file";
}

Mark OriginLog::replace(Mark now, Mark old, const Value& replaced) {
  earlier.push_back(EarlierRecord{old, kind_of(replaced), false, short_text(replaced)});
  now.earlier = static_cast<std::uint32_t>(earlier.size());
  return now;
}

Mark OriginLog::merge(Mark kept, Mark at, const Value& other) {
  at.earlier = kept.earlier;
  at.note = 0;
  earlier.push_back(EarlierRecord{at, kind_of(other), true, short_text(other)});
  kept.earlier = static_cast<std::uint32_t>(earlier.size());
  return kept;
}

std::uint32_t OriginLog::add_note(NoteRecord note) {
  notes.push_back(std::move(note));
  return static_cast<std::uint32_t>(notes.size());
}

std::uint32_t OriginLog::add_layer(LayerInfo info, std::string_view text) {
  auto layer = static_cast<std::uint32_t>(layers.size());
  if (info.kind == LayerInfo::Kind::Environment) environment_.try_emplace(info.name, layer);
  layers.push_back(std::move(info));
  texts.push_back(text);
  return layer;
}

const std::vector<std::size_t>& OriginLog::line_starts(std::size_t layer) const {
  std::lock_guard<std::mutex> lock(lines_lock_);
  if (lines_.size() < layers.size()) lines_.resize(layers.size());
  if (lines_[layer] == nullptr) {
    auto starts = std::make_unique<std::vector<std::size_t>>();
    std::string_view text = texts[layer];
    starts->push_back(0);
    for (const char* p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;) {
      ++p;
      starts->push_back(static_cast<std::size_t>(p - text.data()));
    }
    lines_[layer] = std::move(starts);
  }
  return *lines_[layer];
}

std::uint32_t OriginLog::environment_layer(std::string_view name) {
  if (auto found = environment_.find(name); found != environment_.end()) return found->second;
  return add_layer(LayerInfo{LayerInfo::Kind::Environment, std::string(name), 0}, {});
}

std::string short_text(const Value& value) {
  constexpr std::size_t kShown = 40;
  switch (kind_of(value)) {
    case Kind::Array: {
      std::size_t n = size_of(array_of(value));
      std::string text(1, '[');
      text += std::to_string(n);
      text += n == 1 ? " element]" : " elements]";
      return text;
    }
    case Kind::Object: {
      std::size_t n = size_of(object_of(value));
      std::string text(1, '{');
      text += std::to_string(n);
      text += n == 1 ? " key}" : " keys}";
      return text;
    }
    case Kind::Datetime: return std::string(text_of(value));
    case Kind::Number:
      if (form_of(value) == NumForm::Float && !std::isfinite(float_of(value))) {
        double f = float_of(value);
        return std::isnan(f) ? "nan" : f > 0 ? "inf" : "-inf";
      }
      break;
    case Kind::String:
      if (text_of(value).size() > kShown) {
        std::string_view text = text_of(value);
        std::size_t cut = kShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        StringSink sink;
        TextOut to(sink);
        json::write_string(text.substr(0, cut), to);
        (void)to.finish(false);
        sink.text.insert(sink.text.size() - 1, "...");
        return sink.text;
      }
      break;
    default: break;
  }
  std::string out;
  json::write(value, false, out);
  return out;
}

// ---- places -------------------------------------------------------------------

namespace {

// The continuation bytes (10xxxxxx) among the bytes of `w` that `keep`
// selects.
inline std::size_t continuations(std::uint64_t w, std::uint64_t keep) noexcept {
  std::uint64_t high = w & bytes::kHighs & keep;
  std::uint64_t lead = (w << 1) & bytes::kHighs;  // bit 6 of each byte, moved to bit 7
  return static_cast<std::size_t>((((high & ~lead) >> 7) * bytes::kOnes) >> 56);
}

// The characters of [p, end), a piece of `text`: every byte but the
// continuations of a UTF-8 sequence, eight at a time. The last few bytes are
// read in the word that ends with them, when the text has one.
std::size_t characters(std::string_view text, const char* p, const char* end) noexcept {
  std::size_t n = static_cast<std::size_t>(end - p);
  std::size_t skipped = 0;
  std::uint64_t w;
  for (; end - p >= 8; p += 8) {
    std::memcpy(&w, p, sizeof w);
    if ((w & bytes::kHighs) != 0) skipped += continuations(w, ~std::uint64_t{0});
  }
  if (p == end) return n - skipped;
  auto rest = static_cast<unsigned>(end - p);
  if (end - text.data() >= 8) {
    std::memcpy(&w, end - 8, sizeof w);
    return n - skipped - continuations(w, ~std::uint64_t{0} << (8 * (8 - rest)));
  }
  for (; p != end; ++p) skipped += (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
  return n - skipped;
}

// A walk within one line longer than this goes from the nearest checkpoint
// instead of the line's start.
constexpr std::size_t kCheckpointEvery = std::size_t{64} << 10;

}  // namespace

Place PlaceFinder::find(const Mark& mark) {
  Place place;
  if (mark.layer == Mark::kNone || mark.layer >= log_.layers.size()) return place;
  place.layer = mark.layer;
  place.offset = mark.offset;
  if (log_.layers[mark.layer].kind == LayerInfo::Kind::Environment) return place;
  std::string_view text = log_.texts[mark.layer];
  std::size_t offset = std::min<std::size_t>(mark.offset, text.size());
  if (layers_.size() < log_.layers.size()) layers_.resize(log_.layers.size());
  Layer& layer = layers_[mark.layer];
  if (layer.starts == nullptr) {
    layer.starts = &log_.line_starts(mark.layer);
    // A byte order mark is not a character of the first line.
    layer.first_column_at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  }
  const std::vector<std::size_t>& starts = *layer.starts;
  Cursor& c = layer.cursor;

  // The line: values of a layer come mostly in its own order, so it is
  // nearly always the cursor's line or one just after; else look it up.
  std::size_t line = 0;
  bool ahead = c.valid && offset >= c.offset;
  if (ahead) {
    line = c.line;
    for (int steps = 0; line + 1 < starts.size() && starts[line + 1] <= offset; ++steps, ++line) {
      if (steps == 8) {
        line = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
        break;
      }
    }
  } else {
    line = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
  }

  // The column: counted from the cursor when it is on the same line and
  // behind, else from the line's start, or in a very long line (minified
  // JSON) from the checkpoint behind.
  std::size_t from = line == 0 ? std::max(starts[0], layer.first_column_at) : starts[line];
  std::size_t column = 1;
  if (ahead && line == c.line) {
    from = c.offset;
    column = c.column;
  } else if (offset > from && offset - from > kCheckpointEvery) {
    if (layer.checkpoints.empty()) {
      for (std::size_t at = 0; at < text.size(); at += kCheckpointEvery) layer.checkpoints.push_back(0);
      std::size_t l = 0;
      std::size_t col = 1;
      std::size_t last = layer.first_column_at;
      for (std::size_t k = 0; k < layer.checkpoints.size(); ++k) {
        std::size_t at = std::max(k * kCheckpointEvery, last);
        while (l + 1 < starts.size() && starts[l + 1] <= at) {
          ++l;
          col = 1;
          last = starts[l];
        }
        col += characters(text, text.data() + last, text.data() + at);
        last = at;
        layer.checkpoints[k] = col;
      }
    }
    std::size_t k = offset / kCheckpointEvery;
    std::size_t at = k * kCheckpointEvery;
    if (at > from) {
      from = at;
      column = layer.checkpoints[k];
    }
  }
  column += characters(text, text.data() + from, text.data() + std::max(offset, from));
  c = Cursor{true, line, offset, column};
  place.line = line + 1;
  place.column = column;
  return place;
}

namespace {

// The mark of `child`, a member or an element of `parent`.
}  // namespace

Origin origin_of(const OriginLog& log, PlaceFinder& places, const Value& value, const Mark& mark) {
  Origin origin;
  origin.place = places.find(mark);
  // A history lists the merges into the value, then what it replaced, whose
  // own history follows; merges past the first replaced value were into an
  // object that is gone, not into this one.
  bool own = true;
  for (std::uint32_t e = mark.earlier; e != 0;) {
    const EarlierRecord& record = log.earlier[e - 1];
    if (!record.merged) {
      own = false;
      origin.overrode.push_back(Earlier{places.find(record.mark), record.kind, record.text});
    } else if (own) {
      origin.merged.push_back(places.find(record.mark));
    }
    e = record.mark.earlier;
  }
  // A copy of a copy has a note for each reference it went through, newest
  // first: the value's own is the first.
  for (std::uint32_t n = mark.note; n != 0;) {
    const NoteRecord& note = log.notes[n - 1];
    if (note.kind == NoteRecord::Kind::Via) {
      if (origin.via) {
        n = note.next;
        continue;
      }
      origin.via = note.body;
      origin.via_place = places.find(note.from);
    } else {
      for (const NoteRecord::Ref& ref : note.refs) origin.references.push_back(Reference{ref.body, places.find(ref.target)});
    }
    n = note.next;
  }
  if (is_kind(value, Kind::Object)) {
    const Map& members = object_of(value);
    if (const Mark* marks = TreeAccess::marks(members)) {
      // One flag a layer, not one entry a member: an answer about a big
      // table stays as small as the layers are few.
      std::vector<bool> seen(log.layers.size());
      for (std::size_t i = 0; i < size_of(members); ++i) {
        if (marks[i].layer < seen.size()) seen[marks[i].layer] = true;
      }
      for (std::size_t layer = 0; layer < seen.size(); ++layer) {
        if (seen[layer]) origin.contributors.push_back(layer);
      }
    }
  }
  return origin;
}

namespace {

std::string default_label(const LayerInfo& layer) {
  switch (layer.kind) {
    case LayerInfo::Kind::Set: return "set " + layer.name;
    case LayerInfo::Kind::Environment: return "env:" + layer.name;
    default: return layer.name;
  }
}

class PlaceAnnotation final : public toml::Annotation {
 public:
  PlaceAnnotation(const OriginLog& log, const std::function<std::string(const LayerInfo&)>& label)
      : log_(log), places_(log), label_(label) {}

  std::string text(const Mark& mark) override {
    if (mark.layer == Mark::kNone) return {};
    const LayerInfo& layer = log_.layers[mark.layer];
    std::string text = label_ ? label_(layer) : default_label(layer);
    // A file's name may be any bytes; a comment must be UTF-8 text.
    if (!utf8::valid(text)) text = utf8::lossy(text);
    if (layer.kind == LayerInfo::Kind::Set || layer.kind == LayerInfo::Kind::Environment) return text;
    Place place = places_.find(mark);
    return text + ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
  }

 private:
  const OriginLog& log_;
  PlaceFinder places_;
  const std::function<std::string(const LayerInfo&)>& label_;
};

}  // namespace

std::unique_ptr<toml::Annotation> annotate(const OriginLog& log,
                                           const std::function<std::string(const LayerInfo&)>& label) {
  return std::make_unique<PlaceAnnotation>(log, label);
}

// ---- the document's side --------------------------------------------------------

const std::vector<LayerInfo>& Document::layers() const& {
  static const std::vector<LayerInfo> none;
  const OriginLog* log = DocumentAccess::origins(*this);
  return log != nullptr ? log->layers : none;
}

std::expected<Origin, Error> Document::origin(std::string_view path) const& {
  const OriginLog* log = DocumentAccess::origins(*this);
  if (log == nullptr) {
    return std::unexpected(Error("the document was built without origins: set Request::track_origins"));
  }
  if (read_faulted()) return std::unexpected(fault());
  // The same errors as a typed read: a malformed path, a path through a
  // scalar, nothing there.
  Mark mark = log->root;
  auto found = walk_answer(
      walk_path(root(), path, PathForm::Quoted, [&](const Value& parent, const Value& child) { mark = TreeAccess::mark_of(parent, child); }),
      path);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) return std::unexpected(detail::not_found(path));
  PlaceFinder places(*log);
  return origin_of(*log, places, **found, mark);
}

Error Document::placed(Error error) const {
  const OriginLog* log = DocumentAccess::origins(*this);
  switch (error.kind()) {
    case ErrorKind::WrongKind:
    case ErrorKind::OutOfRange:
    case ErrorKind::BadDatetime:
    case ErrorKind::BadDuration:
    case ErrorKind::UnknownKey: break;
    default: return error;
  }
  if (log == nullptr || error.location()) return error;
  // The subject is the path of the value at fault, shown so that it reads
  // back.
  Mark mark = log->root;
  PathWalk w = walk_path(root(), error.subject(), PathForm::Quoted,
                         [&](const Value& parent, const Value& child) { mark = TreeAccess::mark_of(parent, child); });
  if (w.stop != PathWalk::Stop::End || mark.layer == Mark::kNone) return error;
  Place place = PlaceFinder(*log).find(mark);
  const LayerInfo& layer = log->layers[place.layer];
  std::string label;
  Location location{layer.name, place.line, place.column};
  switch (layer.kind) {
    case LayerInfo::Kind::Set: label = "set " + layer.name; break;
    case LayerInfo::Kind::Environment:
      label = "env:" + layer.name;
      location.line = location.column = 0;
      break;
    default: label = layer.name + ":" + std::to_string(place.line) + ":" + std::to_string(place.column); break;
  }
  std::string message = error.message() + " (" + label + ")";
  return std::move(std::move(error).with_message(std::move(message))).at(std::move(location));
}

// ---- the origins document ----------------------------------------------------------

namespace {

// The one walk over a document's values with their marks, in document order,
// each value before its members. `visit.value(value, mark)` is called for
// each, and returns false to stop the walk; `visit.element(i)` or
// `visit.member(key)` before each step down, `visit.up()` after it.
template <class Visit>
bool walk_marked(const Value& value, const Mark& mark, Visit& visit) {
  if (!visit.value(value, mark)) return false;
  if (is_kind(value, Kind::Array)) {
    const Array& list = array_of(value);
    const Mark* marks = TreeAccess::marks(list);
    std::span<const Value> elements = plyx::elements(list);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      visit.element(i);
      bool more = walk_marked(elements[i], marks != nullptr ? marks[i] : Mark{}, visit);
      visit.up();
      if (!more) return false;
    }
  } else if (is_kind(value, Kind::Object)) {
    auto members = entries(object_of(value));
    const Mark* marks = TreeAccess::marks(object_of(value));
    for (std::size_t i = 0; i < members.size(); ++i) {
      visit.member(members[i].key.view());
      bool more = walk_marked(members[i].value, marks != nullptr ? marks[i] : Mark{}, visit);
      visit.up();
      if (!more) return false;
    }
  }
  return true;
}

// The bytes a key cannot simply be copied into a path with: what a JSON
// string escapes, and what a JSON Pointer does.
constexpr std::array<bool, 256> kCareful = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
  for (char c : {'"', '\\', '~', '/'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// One line per value, in document order, each value before its members.
class OriginsWriter {
 public:
  OriginsWriter(const OriginLog& log, TextOut& out) : log_(log), places_(log), out_(out) {}

  void document(const Value& root) {
    out_.put("{\n  \"version\": 1,\n  \"layers\": [");
    for (std::size_t i = 0; i < log_.layers.size(); ++i) {
      const LayerInfo& layer = log_.layers[i];
      out_.put(i == 0 ? "\n    {\"kind\": \"" : ",\n    {\"kind\": \"");
      out_.put(std::string_view(layer.kind_name()));
      out_.put("\", \"name\": ");
      // A file's name may be any bytes; the text must stay UTF-8.
      json::write_string(utf8::valid(layer.name) ? layer.name : utf8::lossy(layer.name), out_);
      if (layer.kind == LayerInfo::Kind::Set) {
        out_.put(", \"index\": ");
        number(layer.index);
      }
      out_.put('}');
    }
    out_.put(log_.layers.empty() ? "],\n  \"values\": [" : "\n  ],\n  \"values\": [");
    first_ = true;
    walk_marked(root, log_.root, *this);
    out_.put(first_ ? "]\n}\n" : "\n  ]\n}\n");
  }

  // The walk's visitor: one entry a value, the path kept as a JSON Pointer.
  bool value(const Value& value, const Mark& mark) {
    if (out_.stopped()) return false;
    entry(value, mark);
    return true;
  }
  void element(std::size_t i) {
    lengths_.push_back(path_.size());
    char digits[24];
    digits[0] = '/';
    path_.append(digits, std::to_chars(digits + 1, digits + sizeof digits, i).ptr);
  }
  void member(std::string_view key) {
    lengths_.push_back(path_.size());
    path_ += '/';
    append_step(key);
  }
  void up() {
    path_.resize(lengths_.back());
    lengths_.pop_back();
  }

 private:
  // A key as a step of a JSON Pointer (`~` and `/` are `~0` and `~1`), in
  // the text of a JSON string: the path is kept ready to write.
  void append_step(std::string_view key) {
    bool plain = true;
    for (char c : key) plain &= !kCareful[static_cast<unsigned char>(c)];
    if (plain) {
      path_ += key;
      return;
    }
    std::string step;
    for (char c : key) {
      if (c == '~') {
        step += "~0";
      } else if (c == '/') {
        step += "~1";
      } else {
        step += c;
      }
    }
    StringSink sink;
    TextOut quoted(sink);
    json::write_string(step, quoted);
    (void)quoted.finish(false);
    path_.append(sink.text, 1, sink.text.size() - 2);  // without its quotes
  }

  void entry(const Value& value, const Mark& mark) {
    out_.put(first_ ? "\n    {\"path\": \"" : ",\n    {\"path\": \"");
    first_ = false;
    out_.put(path_);
    out_.put('"');
    place(mark);
    history(mark, false);
    history(mark, true);
    bool via = false;  // only the value's own, as origin_of
    for (std::uint32_t n = mark.note; n != 0;) {
      const NoteRecord& note = log_.notes[n - 1];
      if (note.kind == NoteRecord::Kind::Via) {
        if (via) {
          n = note.next;
          continue;
        }
        via = true;
        out_.put(", \"via\": {\"reference\": ");
        json::write_string(note.body, out_);
        place(note.from);
        out_.put('}');
      } else {
        out_.put(", \"references\": [");
        for (std::size_t r = 0; r < note.refs.size(); ++r) {
          out_.put(r == 0 ? "{\"reference\": " : ", {\"reference\": ");
          json::write_string(note.refs[r].body, out_);
          place(note.refs[r].target);
          out_.put('}');
        }
        out_.put(']');
      }
      n = note.next;
    }
    (void)value;
    out_.put('}');
  }

  // `, "overrode": [...]`, newest first: each with its place, kind and
  // short text; or `, "merged": [...]`: the places of the definitions of an
  // object merged into it, which come before anything it replaced (see
  // origin_of). Nothing when there are none.
  void history(const Mark& mark, bool merged) {
    bool first = true;
    for (std::uint32_t e = mark.earlier; e != 0;) {
      const EarlierRecord& record = log_.earlier[e - 1];
      e = record.mark.earlier;
      if (merged && !record.merged) break;
      if (record.merged != merged) continue;
      if (first) out_.put(merged ? ", \"merged\": [" : ", \"overrode\": [");
      out_.put(first ? "{" : ", {");
      first = false;
      place(record.mark, false);
      if (!merged) {
        out_.put(", \"kind\": \"");
        out_.put(std::string_view(kind_name(record.kind)));
        out_.put("\", \"value\": ");
        json::write_string(record.text, out_);
      }
      out_.put('}');
    }
    if (!first) out_.put(']');
  }

  // `, "layer": L, "line": N, "column": C`, nulls for what is not known.
  void place(const Mark& mark, bool leading_comma = true) {
    if (leading_comma) out_.put(", ");
    if (mark.layer == Mark::kNone) {
      out_.put("\"layer\": null, \"line\": null, \"column\": null");
      return;
    }
    Place p = places_.find(mark);
    if (log_.layers[p.layer].kind == LayerInfo::Kind::Environment) {
      out_.put("\"layer\": ");
      number(p.layer);
      out_.put(", \"line\": null, \"column\": null");
      return;
    }
    // One reservation for the whole: this runs for every value.
    static constexpr std::string_view kLayer = "\"layer\": ";
    static constexpr std::string_view kLine = ", \"line\": ";
    static constexpr std::string_view kColumn = ", \"column\": ";
    char* d = out_.room(kLayer.size() + kLine.size() + kColumn.size() + 3 * 20);
    d = std::copy(kLayer.begin(), kLayer.end(), d);
    d = std::to_chars(d, d + 20, p.layer).ptr;
    d = std::copy(kLine.begin(), kLine.end(), d);
    d = std::to_chars(d, d + 20, p.line).ptr;
    d = std::copy(kColumn.begin(), kColumn.end(), d);
    d = std::to_chars(d, d + 20, p.column).ptr;
    out_.commit(d);
  }

  void number(std::size_t n) {
    char* d = out_.room(24);
    out_.commit(std::to_chars(d, d + 24, n).ptr);
  }

  const OriginLog& log_;
  PlaceFinder places_;
  TextOut& out_;
  std::string path_;
  std::vector<std::size_t> lengths_;  // of path_ at each level of the walk
  bool first_ = true;
};

}  // namespace

namespace {

// The walk's visitor for each_origin: the path kept as the library shows
// paths, each value but the root handed over with its origin.
class OriginVisits {
 public:
  OriginVisits(const OriginLog& log, const std::function<bool(std::string_view, const Origin&)>& visit)
      : log_(log), places_(log), visit_(visit) {}

  bool value(const Value& value, const Mark& mark) {
    if (lengths_.empty()) return true;  // the root
    return visit_(path_, origin_of(log_, places_, value, mark));
  }
  void element(std::size_t i) {
    lengths_.push_back(path_.size());
    append_index(path_, i);
  }
  void member(std::string_view key) {
    lengths_.push_back(path_.size());
    append_key(path_, key);
  }
  void up() {
    path_.resize(lengths_.back());
    lengths_.pop_back();
  }

 private:
  const OriginLog& log_;
  PlaceFinder places_;
  const std::function<bool(std::string_view, const Origin&)>& visit_;
  std::string path_;
  std::vector<std::size_t> lengths_;
};

}  // namespace

std::expected<void, Error> each_origin(const Document& document,
                                       const std::function<bool(std::string_view path, const Origin& origin)>& visit) {
  const OriginLog* log = DocumentAccess::origins(document);
  if (log == nullptr) {
    return std::unexpected(Error("the document was built without origins: set Request::track_origins"));
  }
  OriginVisits visits(*log, visit);
  walk_marked(document.root(), log->root, visits);
  if (auto changed = document.sources_changed()) return std::unexpected(std::move(*changed));
  return {};
}

std::expected<void, Error> write_origins(const Document& document, Sink& sink) {
  const Arena& arena = DocumentAccess::arena(document);
  const OriginLog* log = DocumentAccess::origins(document);
  if (log == nullptr) {
    return std::unexpected(Error("the document was built without origins: set Request::track_origins"));
  }
  TextOut out(sink, &arena);
  OriginsWriter(*log, out).document(document.root());
  return out.finish(false);
}

}  // namespace plyx
