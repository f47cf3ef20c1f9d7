#include "interp/interp.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "write/digits.hpp"
#include "tree/builder.hpp"
#include "check/output_checks.hpp"
#include "layers/path.hpp"
#include "interp/scan.hpp"

namespace plyx::interp {

namespace {

void append_float(double d, std::string& out) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  // Positional between 1e-4 and 1e16, an exponent without `+` outside.
  ShortestDigits s = shortest_digits(d);
  std::string_view digits = s.text();
  if (s.negative) out += '-';
  double mag = std::fabs(d);
  if (mag == 0 || (mag >= 1e-4 && mag < 1e16)) {
    if (s.exponent >= 0) {
      auto int_len = static_cast<std::size_t>(s.exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-s.exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += std::to_string(s.exponent);
}

// What the budget counts, the same for input and output, is roughly the
// size of the document as pretty text in either format: 16 bytes for every
// value and every key, the bytes of their texts, 2 bytes of indentation for
// every level above each value (JSON), and for every object the bytes of its
// key path from the root (TOML prints each table, and each table of an array
// of tables, under a header holding that path). Without the last two, a
// document of references that nest deep would stay small as a tree and
// become gigabytes as text.
constexpr std::uint64_t kValueCost = 16;
constexpr std::uint64_t kIndentCost = 2;

// Products that could pass 2^64 for absurd inputs stop at the top instead of
// wrapping round to a small charge.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
  return sum;
}

// The bytes a member's key adds to a path: the key and its dot. An array
// element adds none, since TOML names a table of an array by the array's path.
std::uint64_t step_bytes(std::string_view key) { return key.size() + 1; }

struct Shape {
  std::size_t depth = 0;     // objects and arrays on the longest chain; 0 for a scalar
  std::uint64_t size = 0;    // values, keys and texts, without indentation
  std::uint64_t count = 1;   // values
  std::uint64_t below = 0;   // the levels of all values under this one, summed
  std::uint64_t tables = 0;  // objects, this one included
  std::uint64_t paths = 0;   // the bytes of their paths from this value, summed

  static Shape leaf(std::uint64_t size) { return Shape{0, size, 1, 0, 0, 0}; }
  // The cost of this value placed `level` levels deep in the document, under
  // a path of `path` bytes.
  std::uint64_t cost_at(std::uint64_t level, std::uint64_t path) const {
    std::uint64_t cost = saturating_add(size, saturating_mul(kIndentCost, level * count + below));
    return saturating_add(saturating_add(cost, saturating_mul(path, tables)), paths);
  }
  // `step`: the bytes that the child's key adds to the path.
  void add_child(const Shape& child, std::uint64_t step) {
    depth = std::max(depth, child.depth + 1);
    size += child.size;
    count += child.count;
    below += child.below + child.count;
    tables += child.tables;
    paths = saturating_add(paths, saturating_add(child.paths, saturating_mul(child.tables, step)));
  }
};

std::uint64_t scalar_cost(const Value& v) {
  if (is_kind(v, Kind::String) || is_kind(v, Kind::Datetime)) return kValueCost + text_of(v).size();
  return kValueCost;
}

bool has_dollar(std::string_view text) { return std::memchr(text.data(), '$', text.size()) != nullptr; }

struct Census {
  Shape shape;
  std::size_t tracked = 0;  // objects, arrays and strings holding `$`
};

// Without recursion: the input may be deeper than any bound of ours, and
// measuring it must not be what crashes.
Census measure(const Value& root) {
  struct Todo {
    const Value* value;
    std::size_t depth;
    std::uint64_t path;
  };
  Census c;
  c.shape.count = 0;
  std::vector<Todo> todo{{&root, 0, 0}};
  while (!todo.empty()) {
    auto [v, depth, path] = todo.back();
    todo.pop_back();
    c.shape.size += scalar_cost(*v);
    c.shape.count += 1;
    c.shape.below += depth;
    if (is_kind(*v, Kind::Array)) {
      ++c.tracked;
      c.shape.depth = std::max(c.shape.depth, depth + 1);
      for (const Value& e : elements(array_of(*v))) todo.push_back({&e, depth + 1, path});
    } else if (is_kind(*v, Kind::Object)) {
      ++c.tracked;
      c.shape.depth = std::max(c.shape.depth, depth + 1);
      c.shape.tables += 1;
      c.shape.paths = saturating_add(c.shape.paths, path);
      for (const MapEntry& entry : entries(object_of(*v))) {
        c.shape.size += kValueCost + entry.key.size();
        todo.push_back({&entry.value, depth + 1, path + step_bytes(entry.key)});
      }
    } else if (is_kind(*v, Kind::String) && has_dollar(text_of(*v))) {
      ++c.tracked;
    }
  }
  return c;
}

bool is_env_reference(std::string_view body) { return body.starts_with("env:"); }

// What the resolver knows about one object, array or string holding `$` of
// the input: whether it is being resolved right now (and where on the
// stack), and for such a string its finished result.
struct NodeState {
  const Value* result = nullptr;
  Mark mark;  // the result's, when origins are kept
  std::uint64_t size = 0;  // the result's Shape
  std::uint64_t count = 0;
  std::uint64_t below = 0;
  std::uint64_t tables = 0;
  std::uint64_t paths = 0;
  std::uint32_t depth = 0;
  std::uint32_t frame = 0;  // 1 + stack position while in progress, else 0
};

// Nodes are identified by their address in the input tree: the input is not
// modified while resolving, and two paths name the same node exactly when
// they are equal, so this is a map keyed by path without building paths.
// Sized once for every node that can be tracked, it never grows, so a state
// stays where it is while its node is being resolved.
class NodeTable {
 public:
  explicit NodeTable(std::size_t nodes) {
    while (capacity_ < nodes + nodes / 2) capacity_ *= 2;
    slots_ = std::make_unique<Slot[]>(capacity_);
    states_.reserve(nodes);
  }
  NodeState& operator[](const Value* node) {
    Slot& s = slots_[find_slot(node)];
    if (s.node == nullptr) {
      s.node = node;
      s.state = static_cast<std::uint32_t>(states_.size());
      states_.emplace_back();
    }
    return states_[s.state];
  }
  const NodeState* find(const Value* node) const {
    const Slot& s = slots_[find_slot(node)];
    return s.node == nullptr ? nullptr : &states_[s.state];
  }

 private:
  struct Slot {
    const Value* node = nullptr;
    std::uint32_t state = 0;
  };
  std::size_t find_slot(const Value* node) const {
    // The walk meets nodes roughly in address order, so the nodes of one 4 KB
    // page of the input share one 4 KB block of slots (in an order scrambled
    // per page, so that pages sharing a block do not pile onto the same
    // slots), and blocks are scattered by page.
    auto address = reinterpret_cast<std::uintptr_t>(node);
    std::uintptr_t page = (address >> 12) * 0x9E3779B97F4A7C15ull;
    std::uintptr_t within = ((address >> 4) ^ (page >> 16)) & 0xFF;
    std::size_t slot = static_cast<std::size_t>(((page >> 24) << 8) | within) & (capacity_ - 1);
    while (slots_[slot].node != nullptr && slots_[slot].node != node) {
      slot = (slot + 1) & (capacity_ - 1);
    }
    return slot;
  }

  std::size_t capacity_ = 16;
  std::unique_ptr<Slot[]> slots_;
  std::vector<NodeState> states_;
};

// The node that a reference body names, found while reading the body with
// the key-path grammar but without building the path: most documents hold a
// reference in every other string.
struct Found {
  const Value* node = nullptr;  // nullptr when the path names nothing
  Mark mark;                    // where the node was written, when origins are kept
  std::uint64_t steps = 0;      // the length of the path
  // Why the body is not a path, when it is not.
  std::optional<PathError::Case> malformed;
};

Found find_reference(const Value& root, std::string_view body, bool marked) {
  Found found;
  PathWalk walk = walk_path(root, body, PathForm::Plain, [&](const Value& parent, const Value& child) {
    if (marked) found.mark = TreeAccess::mark_of(parent, child);
  });
  found.steps = walk.steps;
  if (walk.stop == PathWalk::Stop::Malformed) found.malformed = walk.malformed;
  found.node = walk.stop == PathWalk::Stop::End ? walk.at : nullptr;
  return found;
}

// How resolution reached a node: the root, a member or element of the node
// below it on the stack, or a reference.
struct Step {
  enum class Kind : std::uint8_t { Root, Key, Index, Jump };
  Kind kind = Kind::Root;
  std::string_view text;    // Key: a key of the input; Jump: the reference body
  std::uint64_t index = 0;  // Index: the element; Jump: the length of the path
};

struct Frame {
  const Value* node;
  Step step;
  Mark* mark;           // where the result's mark goes, when origins are kept
  std::uint64_t depth;  // the length of the node's path
  std::uint64_t level;  // how deep the result goes in the output
  std::uint64_t path;   // the bytes of the result's path in the output
};

// A reference body's path as render_path writes it: the body itself, but for
// leading zeros of its indices. Only well-formed bodies are followed.
void append_body_path(std::string_view body, std::string& out) {
  PathCursor cursor(body);
  while (auto step = cursor.next()) {
    if (step->is_index) {
      append_index(out, step->index);
    } else {
      append_key(out, step->key);
    }
  }
}

// The destination's marks, when both containers keep them, start as the
// source's; nullptr when there are none to keep.
Mark* copy_marks(const Mark* from, Mark* to, std::size_t n) {
  if (from == nullptr || to == nullptr) return nullptr;
  if (n > 0) std::memcpy(static_cast<void*>(to), from, n * sizeof(Mark));
  return to;
}

// The functions that recurse (enter, resolve_container, resolve_string,
// resolve_text, follow, resolve_embedded, embed) keep small frames: all
// other work sits in helpers kept out of line, so that kMaxDepth levels fit
// on an ordinary stack, sanitizers included.

class Resolver {
 public:
  Resolver(const Value& root, EnvTable& env, Builder& builder, const Census& census)
      : root_(root), env_(env), builder_(builder), log_(builder.log()), nodes_(census.tracked) {
    budget_ = saturating_add(kBudgetBase, saturating_mul(kBudgetFactor, census.shape.cost_at(0, 0)));
  }

  std::expected<Value, InterpError> run() {
    Value out;
    Shape shape;
    if (!enter(root_, Step{}, out, nullptr, shape)) return std::unexpected(std::move(*fatal_));
    if (!problems_.empty()) {
      InterpError e;
      e.which = InterpError::Case::Problems;
      e.problems = std::move(problems_);
      return std::unexpected(std::move(e));
    }
    return out;
  }

 private:
  // Resolves `node`, reached by `step`, into `dest`, which must stay where it
  // is for the rest of the pass: the result of a string is remembered by its
  // address. False when the pass must stop (fatal_ says why).
  // `mark`, when origins are kept, is where the result's mark goes; it holds
  // the node's own mark on the way in.
  [[gnu::noinline]] bool enter(const Value& node, const Step& step, Value& dest, Mark* mark, Shape& shape) {
    push_frame(node, step, mark);
    bool ok;
    if (is_kind(node, Kind::Array) || is_kind(node, Kind::Object)) {
      ok = resolve_container(node, dest, shape);
    } else if (is_kind(node, Kind::String) && has_dollar(text_of(node))) {
      ok = resolve_string(node, dest, shape);
    } else {
      ok = copy_scalar(node, dest, shape);
    }
    if (!ok) return false;
    if (frames_.size() > 1 && shape.depth >= kMaxDepth) return fail_bound(InterpError::Case::TooDeep);
    frames_.pop_back();
    return true;
  }

  // A reference's result takes the place of the string holding it, so it
  // is as deep in the output as that string, under the same path.
  [[gnu::noinline]] void push_frame(const Value& node, const Step& step, Mark* mark) {
    std::uint64_t depth = 0;
    std::uint64_t level = 0;
    std::uint64_t path = 0;
    if (step.kind == Step::Kind::Jump) {
      depth = step.index;
      level = frames_.back().level;
      path = frames_.back().path;
    } else if (!frames_.empty()) {
      depth = frames_.back().depth + 1;
      level = frames_.back().level + 1;
      path = frames_.back().path + (step.kind == Step::Kind::Key ? step_bytes(step.text) : 0);
    }
    frames_.push_back(Frame{&node, step, mark, depth, level, path});
  }

  std::uint64_t level() const { return frames_.back().level; }
  // The cost of `shape` built where the node on top of the stack goes.
  std::uint64_t cost_here(const Shape& shape) const {
    return shape.cost_at(frames_.back().level, frames_.back().path);
  }

  [[gnu::noinline]] bool copy_scalar(const Value& node, Value& dest, Shape& shape) {
    shape = Shape::leaf(scalar_cost(node));
    if (!charge(cost_here(shape))) return false;
    dest = builder_.copy(node);
    return true;
  }

  [[gnu::noinline]] bool resolve_container(const Value& node, Value& dest, Shape& shape) {
    // While no reference is being followed, the stack is the chain of this
    // container's ancestors, so it cannot be on it; the table is needed only
    // under a reference, where a container of the walk below may come back.
    NodeState* state = nullptr;
    if (first_jump_ != 0) {
      std::uint64_t d = frames_.back().depth;
      if (d < first_jump_ && frames_[d].node == &node) return fail_cycle(d);
      state = &nodes_[&node];
      if (state->frame != 0) return fail_cycle(state->frame - 1);
      state->frame = static_cast<std::uint32_t>(frames_.size());
    }
    if (frames_.size() > kMaxDepth) return fail_bound(InterpError::Case::TooDeep);

    if (!begin_container(node, dest, shape)) return false;
    Shape child;
    if (is_kind(node, Kind::Array)) {
      const Array& in = array_of(node);
      Array& out = TreeAccess::array(dest);
      std::span<const Value> from = elements(in);
      Mark* marks = copy_marks(TreeAccess::marks(in), TreeAccess::marks(out), from.size());
      for (std::size_t i = 0; i < from.size(); ++i) {
        if (!enter(from[i], Step{Step::Kind::Index, {}, i}, TreeAccess::at(out, i), marks != nullptr ? marks + i : nullptr,
                   child)) {
          return false;
        }
        shape.add_child(child, 0);
      }
    } else {
      auto in = entries(object_of(node));
      auto out = entries(TreeAccess::object(dest));
      Mark* marks =
          copy_marks(TreeAccess::marks(object_of(node)), TreeAccess::marks(TreeAccess::object(dest)), in.size());
      for (std::size_t i = 0; i < in.size(); ++i) {
        const MapEntry& entry = in[i];
        Value& slot = out[i].value;
        if (!enter(entry.value, Step{Step::Kind::Key, entry.key.view(), 0}, slot, marks != nullptr ? marks + i : nullptr,
                   child)) {
          return false;
        }
        shape.add_child(child, step_bytes(entry.key));
      }
    }
    if (state != nullptr) state->frame = 0;
    return true;
  }

  // An empty copy of the container: null elements, or the same keys with
  // null values, each slot at its final address.
  [[gnu::noinline]] bool begin_container(const Value& node, Value& dest, Shape& shape) {
    shape = Shape::leaf(kValueCost);
    shape.depth = 1;
    if (is_kind(node, Kind::Array)) {
      if (!charge(cost_here(shape))) return false;
      dest = builder_.nulls(size_of(array_of(node)));
      return true;
    }
    const Map& in = object_of(node);
    for (const MapEntry& entry : entries(in)) shape.size += kValueCost + entry.key.size();
    shape.tables = 1;
    if (!charge(cost_here(shape))) return false;
    dest = builder_.object(size_of(in));
    Map& members = TreeAccess::object(dest);
    for (const MapEntry& entry : entries(in)) TreeAccess::append_unique(members, builder_.copy(entry.key), Value());
    return true;
  }

  // A string holding `$`, resolved once; later visits and references copy
  // the first result.
  [[gnu::noinline]] bool resolve_string(const Value& node, Value& dest, Shape& shape) {
    NodeState& state = nodes_[&node];
    if (state.result != nullptr) return copy_result(state, dest, shape);
    if (state.frame != 0) return fail_cycle(state.frame - 1);
    if (frames_.size() > kMaxDepth) return fail_bound(InterpError::Case::TooDeep);
    state.frame = static_cast<std::uint32_t>(frames_.size());

    if (!resolve_text(text_of(node), dest, shape)) return false;

    state.frame = 0;
    state.result = &dest;
    if (const Mark* mark = frames_.back().mark) state.mark = *mark;
    state.size = shape.size;
    state.count = shape.count;
    state.below = shape.below;
    state.tables = shape.tables;
    state.paths = shape.paths;
    state.depth = static_cast<std::uint32_t>(shape.depth);
    return true;
  }

  [[gnu::noinline]] bool copy_result(const NodeState& state, Value& dest, Shape& shape) {
    shape = Shape{state.depth, state.size, state.count, state.below, state.tables, state.paths};
    if (!charge(cost_here(shape))) return false;
    if (state.result != &dest) dest = builder_.copy(*state.result);
    if (Mark* mark = frames_.back().mark) *mark = state.mark;
    return true;
  }

  // The pieces of all strings being resolved share one buffer, each string
  // using the tail it appended; positions, not references, since resolving a
  // reference appends more.
  [[gnu::noinline]] bool resolve_text(std::string_view text, Value& dest, Shape& shape) {
    std::size_t first = pieces_.size();
    scan(text, pieces_);
    bool ok;
    if (pieces_.size() - first == 1 && pieces_[first].which == Piece::Case::Ref) {
      ok = resolve_whole(pieces_[first].text, dest, shape);
    } else {
      ok = resolve_embedded(first, dest, shape);
    }
    if (!ok) return false;
    drop_pieces(first);
    return true;
  }

  [[gnu::noinline]] void drop_pieces(std::size_t first) {
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first), pieces_.end());
  }

  [[gnu::noinline]] bool resolve_whole(std::string_view body, Value& dest, Shape& shape) {
    if (is_env_reference(body)) return whole_env(body, dest, shape);
    Found target = parse_reference(body);
    if (target.node == nullptr) return set_placeholder(body, dest, shape);
    return follow(target, body, dest, frames_.back().mark, shape);
  }

  // The value the reference names, resolved into `dest`. It keeps where it
  // was written, written where `*mark` says on the way in; a copy (a
  // whole-string reference) is noted as reached through the reference.
  bool follow(const Found& target, std::string_view body, Value& dest, Mark* mark, Shape& shape,
              bool copy = true) {
    bool lowest = first_jump_ == 0;
    if (lowest) first_jump_ = frames_.size();
    Mark from;
    if (mark != nullptr) {
      from = *mark;
      *mark = target.mark;
    }
    if (!enter(*target.node, Step{Step::Kind::Jump, body, target.steps}, dest, mark, shape)) return false;
    if (lowest) first_jump_ = 0;
    if (mark != nullptr && copy) note_via(*mark, body, from);
    return true;
  }

  [[gnu::noinline]] void note_via(Mark& mark, std::string_view body, const Mark& from) {
    NoteRecord note{NoteRecord::Kind::Via, std::string(body), from, {}, mark.note};
    mark.note = log_->add_note(std::move(note));
  }

  [[gnu::noinline]] bool whole_env(std::string_view body, Value& dest, Shape& shape) {
    const EnvValue* answer = resolve_env(body);
    if (answer == nullptr) return set_placeholder(body, dest, shape);
    shape = measure(answer->typed).shape;
    if (!charge(cost_here(shape))) return false;
    // The environment's value is the caller's: the document gets a copy,
    // and with it whatever that copy may hold. Its members have no place of
    // their own: they are marked at the variable, as the value is.
    builder_.holds(facts_of(answer->typed));
    Mark* mark = frames_.back().mark;
    Mark at{mark != nullptr ? log_->environment_layer(body.substr(4)) : Mark::kNone, 0, 0, 0};
    dest = builder_.copy(answer->typed, mark != nullptr ? &at : nullptr);
    if (mark != nullptr) {
      Mark from = *mark;
      *mark = at;
      note_via(*mark, body, from);
    }
    return true;
  }

  // Built in a buffer per level of embedding, reused from string to string.
  [[gnu::noinline]] bool resolve_embedded(std::size_t first, Value& dest, Shape& shape) {
    if (embedding_ == texts_.size()) {
      texts_.emplace_back();
      refs_.emplace_back();
    }
    std::string& out = texts_[embedding_];
    std::vector<NoteRecord::Ref>& refs = refs_[embedding_];
    ++embedding_;
    out.clear();
    refs.clear();
    for (std::size_t k = first; k < pieces_.size(); ++k) {
      Piece::Case which = pieces_[k].which;
      std::string_view text = pieces_[k].text;
      bool ok = true;
      switch (which) {
        case Piece::Case::Text: ok = append(text, out); break;
        case Piece::Case::Bad: ok = append_bad(pieces_[k], out); break;
        case Piece::Case::Ref: ok = embed(text, out); break;
      }
      if (!ok) return false;
    }
    --embedding_;
    if (!set_string(out, dest, shape)) return false;
    if (Mark* mark = frames_.back().mark; mark != nullptr && !refs.empty()) {
      NoteRecord note{NoteRecord::Kind::Refs, {}, {}, std::move(refs), mark->note};
      mark->note = log_->add_note(std::move(note));
      refs.clear();
    }
    return true;
  }

  // Where a reference embedded in the string being resolved took its value.
  void note_ref(std::string_view body, const Mark& target) {
    if (log_ != nullptr && frames_.back().mark != nullptr) {
      refs_[embedding_ - 1].push_back(NoteRecord::Ref{std::string(body), target});
    }
  }

  // One reference inside longer text.
  [[gnu::noinline]] bool embed(std::string_view body, std::string& out) {
    if (is_env_reference(body)) return append_env(body, out);
    Found target = parse_reference(body);
    if (target.node == nullptr) return append_placeholder(body, out);
    if (const Value* done = finished(*target.node)) {
      note_ref(body, finished_mark(*target.node, target.mark));
      return append_text(*done, body, out);
    }
    // Resolved for its own problems and cycles even when it turns out to have
    // no text; the box keeps it at a fixed address since its result may be
    // remembered, and so must the result's mark be, for the walk copies both
    // when it comes to the target itself.
    Value& box = boxes_.emplace_back();
    Shape ignored;
    Mark result = target.mark;
    if (!follow(target, body, box, log_ != nullptr ? &result : nullptr, ignored, false)) return false;
    note_ref(body, result);
    return append_text(box, body, out);
  }

  // Where a finished target's value came from: a string resolved from
  // references took the mark of its result, anything else keeps its own.
  [[gnu::noinline]] Mark finished_mark(const Value& target, const Mark& own) const {
    if (!is_kind(target, Kind::String) || !has_dollar(text_of(target))) return own;
    const NodeState* state = nodes_.find(&target);
    return state != nullptr ? state->mark : own;
  }

  // The target's resolved value when no resolving is needed (a scalar, a
  // string without `$`, a string already resolved), else nullptr.
  [[gnu::noinline]] const Value* finished(const Value& target) const {
    if (is_kind(target, Kind::Array) || is_kind(target, Kind::Object)) return nullptr;
    if (!is_kind(target, Kind::String) || !has_dollar(text_of(target))) return &target;
    const NodeState* state = nodes_.find(&target);
    return state != nullptr ? state->result : nullptr;
  }

  [[gnu::noinline]] bool append_text(const Value& value, std::string_view body, std::string& out) {
    if (is_kind(value, Kind::String) || is_kind(value, Kind::Datetime)) return append(text_of(value), out);
    std::size_t before = out.size();
    if (stringify(value, out)) return charge(out.size() - before);
    record_reference(Problem::Case::NotStringifiable, body, kind_name(value));
    return append_placeholder(body, out);
  }

  [[gnu::noinline]] bool append_env(std::string_view body, std::string& out) {
    const EnvValue* answer = resolve_env(body);
    if (answer == nullptr) return append_placeholder(body, out);
    if (log_ != nullptr) note_ref(body, Mark{log_->environment_layer(body.substr(4)), 0, 0, 0});
    return append(answer->raw, out);
  }

  [[gnu::noinline]] bool append_bad(const Piece& piece, std::string& out) {
    record_syntax(piece.error);
    return append(piece.text, out);
  }

  // The node a document reference names; no node after recording why there
  // is none.
  [[gnu::noinline]] Found parse_reference(std::string_view body) {
    Found found = find_reference(root_, body, log_ != nullptr);
    if (found.malformed) {
      bool empty = *found.malformed == PathError::Case::EmptyPath || *found.malformed == PathError::Case::EmptySegment;
      record_syntax(
          Syntax{empty ? Syntax::Case::EmptySegment : Syntax::Case::BadIndex, 0, std::string(body)});
      return Found{};
    }
    if (found.node == nullptr) record_reference(Problem::Case::Unresolved, body);
    return found;
  }

  [[gnu::noinline]] const EnvValue* resolve_env(std::string_view body) {
    std::string_view name = body.substr(4);
    if (name.empty()) {
      record_syntax(Syntax{Syntax::Case::EmptyEnvName, 0, {}});
      return nullptr;
    }
    const EnvValue* answer = env_.find(name);
    if (answer == nullptr) record_reference(Problem::Case::Unresolved, body);
    return answer;
  }

  // What stands in for a reference that failed: its own text, so the string
  // stays readable while the walk goes on (any problem fails the pass).
  static std::string placeholder(std::string_view body) {
    std::string out = "${";
    out += body;
    out += '}';
    return out;
  }
  [[gnu::noinline]] bool set_placeholder(std::string_view body, Value& dest, Shape& shape) {
    std::string text = placeholder(body);
    return charge(text.size()) && set_string(text, dest, shape);
  }
  [[gnu::noinline]] bool append_placeholder(std::string_view body, std::string& out) {
    return append(placeholder(body), out);
  }

  // The text's bytes are already counted, as they were appended.
  [[gnu::noinline]] bool set_string(std::string_view text, Value& dest, Shape& shape) {
    shape = Shape::leaf(kValueCost + text.size());
    if (!charge(kValueCost + kIndentCost * level())) return false;
    dest = builder_.string(text);
    return true;
  }

  bool append(std::string_view text, std::string& out) {
    if (!charge(text.size())) return false;
    out += text;
    return true;
  }

  // Counts what is about to be built; false (and TooLarge) past the budget,
  // before anything is built.
  bool charge(std::uint64_t cost) {
    produced_ += cost;
    if (produced_ <= budget_) return true;
    return fail_bound(InterpError::Case::TooLarge);
  }

  // Problems belong to the string on top of the stack. Once a group of the
  // report is full, its problems are only counted: their paths are not even
  // built.
  [[gnu::noinline]] void record_syntax(Syntax error) {
    if (!problems_.listing(Problem::Case::Syntax)) {
      problems_.skip(Problem::Case::Syntax);
      return;
    }
    Problem p;
    p.which = Problem::Case::Syntax;
    p.path = path_of(frames_.size() - 1);
    p.error = std::move(error);
    problems_.add(p);
  }
  [[gnu::noinline]] void record_reference(Problem::Case which, std::string_view body,
                                         std::string_view kind = {}) {
    if (!problems_.listing(which)) {
      problems_.skip(which);
      return;
    }
    Problem p;
    p.which = which;
    p.path = path_of(frames_.size() - 1);
    p.reference = body;
    p.kind = kind;
    problems_.add(p);
  }

  // The path of the node at stack position `position`, as render_path writes
  // it: the steps above the nearest reference (or the root), after that
  // reference's own path. Valid until the next call.
  std::string_view path_of(std::size_t position) {
    std::size_t first = position;
    while (frames_[first].step.kind == Step::Kind::Key || frames_[first].step.kind == Step::Kind::Index) {
      --first;
    }
    path_.clear();
    const Step& base = frames_[first].step;
    if (base.kind == Step::Kind::Jump) append_body_path(base.text, path_);
    for (std::size_t i = first + 1; i <= position; ++i) {
      const Step& s = frames_[i].step;
      if (s.kind == Step::Kind::Key) {
        append_key(path_, s.text);
      } else {
        append_index(path_, s.index);
      }
    }
    return path_;
  }

  // The node on top of the stack is already on it at `from`.
  [[gnu::noinline]] bool fail_cycle(std::size_t from) {
    InterpError e;
    e.which = InterpError::Case::Cycle;
    for (std::size_t i = from; i < frames_.size(); ++i) {
      if (!e.cycle.chain.listing()) {
        e.cycle.chain.skip();
      } else {
        e.cycle.add(path_of(i));
      }
    }
    fatal_ = std::move(e);
    return false;
  }

  // TooDeep names where resolution went too deep; TooLarge names the string
  // whose reference was being resolved, since that reference is what asked
  // for the values that did not fit.
  [[gnu::noinline]] bool fail_bound(InterpError::Case which) {
    InterpError e;
    e.which = which;
    std::size_t where = frames_.size() - 1;
    if (which == InterpError::Case::TooLarge) where = expanding();
    e.path = path_of(where);
    e.limit = which == InterpError::Case::TooDeep ? kMaxDepth : budget_;
    fatal_ = std::move(e);
    return false;
  }

  // The stack position of the string whose reference is being resolved: the
  // string on top if it is being resolved (its text is being built, or a
  // reference of it met a finished value), else the string that holds the
  // innermost reference being followed. The top itself if there is none.
  std::size_t expanding() const {
    std::size_t top = frames_.size() - 1;
    const Value* node = frames_[top].node;
    if (is_kind(*node, Kind::String)) {
      const NodeState* state = nodes_.find(node);
      if (state != nullptr && state->frame != 0) return top;
    }
    for (std::size_t i = top; i > 0; --i) {
      if (frames_[i].step.kind == Step::Kind::Jump) return i - 1;
    }
    return top;
  }

  const Value& root_;
  EnvTable& env_;
  Builder& builder_;
  OriginLog* log_;  // when origins are kept
  std::vector<Frame> frames_;
  // Stack position of the lowest reference being followed; 0 when none is
  // (position 0 is always the root).
  std::size_t first_jump_ = 0;
  std::vector<Piece> pieces_;
  std::deque<std::string> texts_;
  std::deque<std::vector<NoteRecord::Ref>> refs_;  // the references of each level of embedding
  std::size_t embedding_ = 0;
  NodeTable nodes_;
  std::deque<Value> boxes_;
  Problems problems_;
  std::string path_;  // path_of's text
  std::optional<InterpError> fatal_;
  std::uint64_t produced_ = 0;
  std::uint64_t budget_ = 0;
};

}  // namespace

bool stringify(const Value& value, std::string& out) {
  switch (kind_of(value)) {
    case Kind::Bool: out += bool_of(value) ? "true" : "false"; return true;
    case Kind::Number: {
      if (form_of(value) == NumForm::Float) {
        append_float(float_of(value), out);
        return true;
      }
      char buf[24];
      auto res = form_of(value) == NumForm::Int ? std::to_chars(buf, buf + sizeof buf, int_of(value))
                                                  : std::to_chars(buf, buf + sizeof buf, uint_of(value));
      out.append(buf, res.ptr);
      return true;
    }
    case Kind::String:
    case Kind::Datetime: out += text_of(value); return true;
    case Kind::Null:
    case Kind::Array:
    case Kind::Object: return false;
  }
  return false;
}

std::expected<Value, InterpError> interpolate(const Value& document, EnvTable& env, Builder& builder) {
  Resolver resolver(document, env, builder, measure(document));
  return resolver.run();
}

std::expected<Value, InterpError> interpolate(const Value& document, const Env& env, Builder& builder) {
  EnvTable table(env);
  return interpolate(document, table, builder);
}

}  // namespace plyx::interp
