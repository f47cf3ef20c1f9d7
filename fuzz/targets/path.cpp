/*
 * Runs one text through the path parser in its plain form, in its quoted form and as a
 * `path=value` expression, and checks the results against one another. A plain path that parses is
 * rendered and parsed again, then used to build a layer in which the value is looked up. The three
 * checks do not depend on each other's order. Error messages are judged only for valid UTF-8
 * input, because they may quote it.
 */
#include "plyx/path.hpp"

#include <algorithm>

#include "check.hpp"
#include "plyx/format.hpp"
#include "layers/path.hpp"
#include "layers/overrides.hpp"
#include "targets.hpp"
#include "plyx/utf8.hpp"

namespace plyx::fuzz {

namespace {

bool is_delimiter(char c) { return c == '.' || c == '[' || c == ']'; }

// An index written with a leading zero (`[007]`) renders differently; nothing
// else may.
bool has_padded_index(std::string_view text) {
  // In `a[0]` the character after the zero is `]`, so it does not count as padded. Adding to i,
  // not subtracting from size(), keeps the bound from wrapping around on texts shorter than two
  // characters.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '[' && text[i + 1] == '0' && text[i + 2] >= '0' && text[i + 2] <= '9') return true;
  }
  return false;
}

std::string show(std::string_view text, const SegList& segs) {
  std::string out = "text: `" + std::string(text) + "`\nsegs:";
  for (const Seg& s : segs) out += s.is_key() ? " key `" + s.key() + "`" : " [" + std::to_string(s.index()) + "]";
  return out;
}

// A document with both objects and arrays along the paths a fuzzer finds
// first, and a key spelled with digits that an index must not reach.
const Value& sample_document() {
  // Built on the first call and shared by all later inputs. Its shape is {a: {b: [1, {c: 2}], "0":
  // "digits"}, x: [null]}, so `a.b[1].c` reaches 2.
  static const Value document = [] {
    Map inner;
    inner.insert("c", Value::integer(2));
    Array list;
    list.push_back(Value::integer(1));
    list.push_back(Value::object(std::move(inner)));
    Map a;
    a.insert("b", Value::array(std::move(list)));
    a.insert("0", Value::string("digits"));
    Map root;
    root.insert("a", Value::object(std::move(a)));
    root.insert("x", Value::array(Array{Value::null()}));
    return Value::object(std::move(root));
  }();
  return document;
}

void check_ref_path(std::string_view text) {
  auto parsed = RefPath::from_str(text);
  if (!parsed) {
    const PathError& e = parsed.error();
    using Case = PathError::Case;
    if (e.kind == Case::EmptyPath) {
      if (!text.empty() || !e.path.empty()) finding("EmptyPath for a text that is not empty", text);
    } else if (e.kind == Case::EmptySegment || e.kind == Case::BadIndex) {
      if (e.path != text) finding("a parse error does not carry the whole text", text);
    } else {
      finding("RefPath::from_str failed with a case it never raises", text);
    }
    // Paths come from command-line text and string values, both valid UTF-8,
    // and their messages quote them.
    if (utf8::valid(text)) check_message("RefPath::from_str", e.message());
    return;
  }
  const SegList& segs = parsed->segs;
  // The emptiness test has to come first, since front() needs an element.
  if (segs.empty() || !segs.front().is_key()) finding("a parsed path does not start with a key", show(text, segs));
  for (const Seg& s : segs) {
    if (s.is_key() && (s.key().empty() || std::ranges::any_of(s.key(), is_delimiter))) {
      finding("a parsed key is empty or holds a delimiter", show(text, segs));
    }
  }

  std::string rendered = render_path(segs);
  // `a[007]` would render as `a[7]`, so the texts are not compared for padded input; the steps
  // still have to match after the reparse below.
  if (!has_padded_index(text) && rendered != text) {
    finding("render_path does not give the parsed text back", show(text, segs) + "\nrendered: `" + rendered + "`");
  }
  auto reparsed = RefPath::from_str(rendered);
  if (!reparsed || reparsed->segs != segs) {
    finding("the rendered path does not parse to the same steps", show(text, segs) + "\nrendered: `" + rendered + "`");
  }

  bool has_index = std::ranges::any_of(segs, &Seg::is_index);
  // Only the sanitizers judge a lookup: any answer is fine, a bad read is not.
  if (const Value* found = lookup_path(sample_document(), segs)) (void)found->kind();

  Arena arena;
  Builder builder(arena);
  Value leaf = builder.string(text);
  // set_layer gets a copy, so that `leaf` is still here to compare with what the layer holds.
  auto layer = set_layer(*parsed, builder.copy(leaf), builder);
  // The index is tested before the depth: a path that has an index and is also too long must be
  // refused as IndexInKeyPath, not TooDeep.
  if (has_index) {
    if (layer || layer.error().kind != PathError::Case::IndexInKeyPath || layer.error().path != rendered) {
      finding("a path with an index was not refused as IndexInKeyPath with its rendering", show(text, segs));
    }
    if (utf8::valid(text)) check_message("set_layer", layer.error().message());
  } else if (segs.size() > kMaxLayerDepth) {
    if (layer || layer.error().kind != PathError::Case::TooDeep) {
      finding("a path of too many keys was not refused as TooDeep", show(text, segs));
    }
  } else {
    if (!layer) finding("set_layer refused a path of keys", show(text, segs));
    const Value* placed = lookup_path(*layer, segs);
    if (placed == nullptr || !(*placed == leaf)) finding("set_layer did not put the value at its path", show(text, segs));
  }
  // Works on a copy of the path. It must succeed exactly when no step is an index, so equal flags
  // mean a disagreement.
  auto keys = RefPath(*parsed).try_into_keys();
  if (keys.has_value() == has_index) finding("try_into_keys disagrees with the steps", show(text, segs));
}

// The quoted form reads what the plain one does the same way, and every
// path it reads is rendered so that it reads back.
void check_quoted_path(std::string_view text) {
  auto quoted = RefPath::from_str(text, PathForm::Quoted);
  auto plain = RefPath::from_str(text);
  // The demand goes one way only: the quoted form may accept a text that the plain form refuses.
  if (plain && (!quoted || quoted->segs != plain->segs)) finding("the quoted form reads a plain path otherwise", text);
  if (!quoted) {
    const PathError& e = quoted.error();
    if (e.kind != PathError::Case::EmptyPath && e.path != text) finding("a quoted parse error does not carry the text", text);
    if (utf8::valid(text)) check_message("RefPath::from_str", e.message());
    return;
  }
  std::string rendered = render_path(quoted->segs);
  // The rendering is read in the quoted form again, as its keys may need quotes. Only the steps
  // are compared, not the spelling.
  auto back = RefPath::from_str(rendered, PathForm::Quoted);
  if (!back || back->segs != quoted->segs) {
    finding("a quoted path does not read back from its rendering", show(text, quoted->segs) + "\nrendered: `" + rendered + "`");
  }
  (void)sample_document().find(text);
}

void check_leaf(std::string_view text) {
  auto leaf = PathLeaf::from_str(text);
  // The first `=` is the split: `a=b=c` has the path `a` and the value `b=c`.
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    if (leaf || leaf.error().kind != PathError::Case::MissingEquals) {
      finding("an expression without `=` was not refused as MissingEquals", text);
    }
    if (utf8::valid(text)) check_message("PathLeaf::from_str", leaf.error().message());
    return;
  }
  auto path = RefPath::from_str(text.substr(0, eq));
  // Both must succeed or both fail. For `=1` the path part is empty, so the leaf has to fail with
  // the same kind and path as parsing the empty text does.
  if (leaf.has_value() != path.has_value()) finding("PathLeaf::from_str disagrees with its key path", text);
  if (!leaf) {
    if (leaf.error().kind != path.error().kind || leaf.error().path != path.error().path) {
      finding("PathLeaf::from_str changed its key path's error", text);
    }
    return;
  }
  if (leaf->path.segs != path->segs || leaf->value != text.substr(eq + 1)) {
    finding("PathLeaf::from_str split the expression wrongly", text);
  }
}

}  // namespace

int path(const std::uint8_t* data, std::size_t size) {
  std::string_view text = as_text(data, size);
  check_ref_path(text);
  check_quoted_path(text);
  check_leaf(text);
  // Failures abort inside finding, so the return value carries no verdict.
  return 0;
}

}  // namespace plyx::fuzz
