#include "plyx/interp/interp.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "plyx/interp/scan.hpp"
#include "plyx/path.hpp"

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
  // Scientific form gives the shortest round-trip digits with an exponent we
  // can read back, e.g. "-1.5e-05"; the layout is then ours.
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  std::string_view exp_text = sci.substr(e + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  int exp = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  std::string digits;
  digits += mantissa.front();
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));

  double mag = std::fabs(d);
  if (mag == 0 || (mag >= 1e-4 && mag < 1e16)) {
    if (exp >= 0) {
      auto int_len = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += std::to_string(exp);
}

// The size that the budget counts, the same for input and output: 16 bytes
// for every value and every key, plus the bytes of their texts.
constexpr std::uint64_t kValueCost = 16;

struct Shape {
  std::size_t depth = 0;  // objects and arrays on the longest chain; 0 for a scalar
  std::uint64_t size = 0;
};

std::uint64_t scalar_cost(const Value& v) {
  if (v.is_string() || v.is_datetime()) return kValueCost + v.as_string().size();
  return kValueCost;
}

// Without recursion: the input may be deeper than any bound of ours, and
// measuring it must not be what crashes.
Shape measure(const Value& root) {
  Shape shape;
  std::vector<std::pair<const Value*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    shape.size += scalar_cost(*v);
    if (v->is_array()) {
      shape.depth = std::max(shape.depth, depth + 1);
      for (const Value& e : v->as_array()) todo.emplace_back(&e, depth + 1);
    } else if (v->is_object()) {
      shape.depth = std::max(shape.depth, depth + 1);
      for (const auto& entry : v->as_object()) {
        shape.size += kValueCost + entry.key.size();
        todo.emplace_back(&entry.value, depth + 1);
      }
    }
  }
  return shape;
}

bool is_env_reference(std::string_view body) { return body.starts_with("env:"); }

// What the resolver knows about one node of the input: whether it is being
// resolved right now (and where on the stack), and for a string holding `$`
// its finished result.
struct NodeState {
  std::size_t frame = 0;  // 1 + stack position while in progress, else 0
  const Value* result = nullptr;
  Shape shape;
};

// Nodes are identified by their address in the input tree: the input is not
// modified while resolving, and two paths name the same node exactly when
// they are equal, so this is a map keyed by path without building paths.
class NodeTable {
 public:
  // The state's position, created idle if the node has none yet.
  std::size_t find_or_add(const Value* node) {
    if ((states_.size() + 1) * 2 > capacity_) grow();
    std::size_t slot = find_slot(node);
    if (slots_[slot].node == nullptr) {
      slots_[slot] = {node, states_.size()};
      states_.emplace_back();
    }
    return slots_[slot].state;
  }
  const NodeState* find(const Value* node) const {
    if (capacity_ == 0) return nullptr;
    const Slot& s = slots_[find_slot(node)];
    return s.node == nullptr ? nullptr : &states_[s.state];
  }
  NodeState& operator[](std::size_t position) { return states_[position]; }

 private:
  struct Slot {
    const Value* node = nullptr;
    std::size_t state = 0;
  };
  std::size_t find_slot(const Value* node) const {
    auto h = reinterpret_cast<std::uintptr_t>(node) * 0x9E3779B97F4A7C15ull;
    std::size_t slot = static_cast<std::size_t>(h >> 20) & (capacity_ - 1);
    while (slots_[slot].node != nullptr && slots_[slot].node != node) {
      slot = (slot + 1) & (capacity_ - 1);
    }
    return slot;
  }
  void grow() {
    std::size_t old_capacity = capacity_;
    auto old = std::move(slots_);
    capacity_ = capacity_ == 0 ? 1024 : capacity_ * 2;
    slots_ = std::make_unique<Slot[]>(capacity_);
    for (std::size_t i = 0; i < old_capacity; ++i) {
      if (old[i].node != nullptr) slots_[find_slot(old[i].node)] = old[i];
    }
  }

  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;
  std::vector<NodeState> states_;
};

// How resolution reached a node: the root, a member or element of the node
// below it on the stack, or a reference (whose parsed path is kept aside).
struct Step {
  enum class Kind : std::uint8_t { Root, Key, Index, Jump };
  Kind kind = Kind::Root;
  std::string_view key;     // Key: a key of the input tree
  std::uint64_t index = 0;  // Index: the element; Jump: position in the jump list
};

struct Frame {
  const Value* node;
  Step step;
};

// The functions that recurse (enter, resolve_container, resolve_string,
// resolve_text, follow, resolve_embedded, embed) keep small frames: all
// other work sits in helpers kept out of line, so that kMaxDepth levels fit
// on an ordinary stack, sanitizers included.

class Resolver {
 public:
  Resolver(const Value& root, const Env& env) : root_(root), env_(env) {
    budget_ = kBudgetBase + kBudgetFactor * measure(root).size;
  }

  std::expected<Value, InterpError> run() {
    Value out;
    Shape shape;
    if (!enter(root_, Step{}, out, shape)) return std::unexpected(std::move(*fatal_));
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
  [[gnu::noinline]] bool enter(const Value& node, const Step& step, Value& dest, Shape& shape) {
    push_frame(node, step);
    bool ok;
    if (node.is_array() || node.is_object()) {
      ok = resolve_container(node, dest, shape);
    } else if (node.is_string() && has_dollar(node.as_string())) {
      ok = resolve_string(node, dest, shape);
    } else {
      ok = copy_scalar(node, dest, shape);
    }
    if (!ok) return false;
    if (frames_.size() > 1 && shape.depth >= kMaxDepth) return fail_bound(InterpError::Case::TooDeep);
    frames_.pop_back();
    return true;
  }

  [[gnu::noinline]] void push_frame(const Value& node, const Step& step) {
    frames_.push_back(Frame{&node, step});
  }

  static bool has_dollar(std::string_view text) {
    return std::memchr(text.data(), '$', text.size()) != nullptr;
  }

  [[gnu::noinline]] bool copy_scalar(const Value& node, Value& dest, Shape& shape) {
    shape = Shape{0, scalar_cost(node)};
    if (!charge(shape.size)) return false;
    dest = node;
    return true;
  }

  [[gnu::noinline]] bool resolve_container(const Value& node, Value& dest, Shape& shape) {
    std::size_t id = nodes_.find_or_add(&node);
    if (nodes_[id].frame != 0) return fail_cycle(nodes_[id].frame - 1);
    if (frames_.size() > kMaxDepth) return fail_bound(InterpError::Case::TooDeep);
    nodes_[id].frame = frames_.size();

    if (!begin_container(node, dest, shape)) return false;
    std::size_t depth = 0;
    Shape child;
    if (node.is_array()) {
      const Array& in = node.as_array();
      Array& out = dest.as_array();
      for (std::size_t i = 0; i < in.size(); ++i) {
        if (!enter(in[i], Step{Step::Kind::Index, {}, i}, out[i], child)) return false;
        depth = std::max(depth, child.depth);
        shape.size += child.size;
      }
    } else {
      const Map& in = node.as_object();
      Map& out = dest.as_object();
      for (std::size_t i = 0; i < in.size(); ++i) {
        const Map::Entry& entry = in.at_position(i);
        if (!enter(entry.value, Step{Step::Kind::Key, entry.key.view(), 0}, out.at_position(i).value, child)) {
          return false;
        }
        depth = std::max(depth, child.depth);
        shape.size += child.size;
      }
    }
    shape.depth = depth + 1;
    nodes_[id].frame = 0;
    return true;
  }

  // An empty copy of the container: null elements, or the same keys with
  // null values, each slot at its final address.
  [[gnu::noinline]] bool begin_container(const Value& node, Value& dest, Shape& shape) {
    shape = Shape{0, kValueCost};
    if (node.is_array()) {
      if (!charge(kValueCost)) return false;
      dest = Value::array(Array(node.as_array().size()));
      return true;
    }
    const Map& in = node.as_object();
    for (const auto& entry : in) shape.size += kValueCost + entry.key.size();
    if (!charge(shape.size)) return false;
    Map members(in.size());
    for (const auto& entry : in) members.append_unique(entry.key, Value());
    dest = Value::object(std::move(members));
    return true;
  }

  // A string holding `$`, resolved once; later visits and references copy
  // the first result.
  [[gnu::noinline]] bool resolve_string(const Value& node, Value& dest, Shape& shape) {
    std::size_t id = nodes_.find_or_add(&node);
    if (nodes_[id].result != nullptr) return copy_result(nodes_[id], dest, shape);
    if (nodes_[id].frame != 0) return fail_cycle(nodes_[id].frame - 1);
    if (frames_.size() > kMaxDepth) return fail_bound(InterpError::Case::TooDeep);
    nodes_[id].frame = frames_.size();

    if (!resolve_text(node.as_string(), dest, shape)) return false;

    NodeState& state = nodes_[id];
    state.frame = 0;
    state.result = &dest;
    state.shape = shape;
    return true;
  }

  [[gnu::noinline]] bool copy_result(const NodeState& state, Value& dest, Shape& shape) {
    shape = state.shape;
    if (!charge(shape.size)) return false;
    if (state.result != &dest) dest = *state.result;
    return true;
  }

  [[gnu::noinline]] bool resolve_text(std::string_view text, Value& dest, Shape& shape) {
    std::vector<Piece> pieces = scan(text);
    if (pieces.size() != 1 || pieces[0].which != Piece::Case::Ref) {
      return resolve_embedded(pieces, dest, shape);
    }
    std::string_view body = pieces[0].text;
    if (is_env_reference(body)) return whole_env(body, dest, shape);
    const Value* target = parse_reference(body);
    if (target == nullptr) return set_placeholder(body, dest, shape);
    return follow(*target, dest, shape);
  }

  // Resolves the target of the reference whose path parse_reference has
  // just pushed onto jumps_.
  bool follow(const Value& target, Value& dest, Shape& shape) {
    if (!enter(target, Step{Step::Kind::Jump, {}, jumps_.size() - 1}, dest, shape)) return false;
    jumps_.pop_back();
    return true;
  }

  [[gnu::noinline]] bool whole_env(std::string_view body, Value& dest, Shape& shape) {
    auto answer = resolve_env(body);
    if (!answer) return set_placeholder(body, dest, shape);
    shape = measure(answer->typed);
    if (!charge(shape.size)) return false;
    dest = std::move(answer->typed);
    return true;
  }

  [[gnu::noinline]] bool resolve_embedded(const std::vector<Piece>& pieces, Value& dest, Shape& shape) {
    std::string out;
    for (const Piece& piece : pieces) {
      bool ok = true;
      switch (piece.which) {
        case Piece::Case::Text: ok = append(piece.text, out); break;
        case Piece::Case::Bad: ok = append_bad(piece, out); break;
        case Piece::Case::Ref: ok = embed(piece.text, out); break;
      }
      if (!ok) return false;
    }
    return set_string(std::move(out), dest, shape);
  }

  // One reference inside longer text.
  [[gnu::noinline]] bool embed(std::string_view body, std::string& out) {
    if (is_env_reference(body)) return append_env(body, out);
    const Value* target = parse_reference(body);
    if (target == nullptr) return append_placeholder(body, out);
    if (const Value* done = finished(*target)) {
      jumps_.pop_back();
      return append_text(*done, body, out);
    }
    // Resolved for its own problems and cycles even when it turns out to have
    // no text; the box keeps it at a fixed address since its result may be
    // remembered.
    Value& box = boxes_.emplace_back();
    Shape ignored;
    if (!follow(*target, box, ignored)) return false;
    return append_text(box, body, out);
  }

  // The target's resolved value when no resolving is needed (a scalar, a
  // string without `$`, a string already resolved), else nullptr.
  [[gnu::noinline]] const Value* finished(const Value& target) const {
    if (target.is_array() || target.is_object()) return nullptr;
    if (!target.is_string() || !has_dollar(target.as_string())) return &target;
    const NodeState* state = nodes_.find(&target);
    return state != nullptr ? state->result : nullptr;
  }

  [[gnu::noinline]] bool append_text(const Value& value, std::string_view body, std::string& out) {
    if (value.is_string() || value.is_datetime()) return append(value.as_string(), out);
    std::size_t before = out.size();
    if (stringify(value, out)) return charge(out.size() - before);
    record_reference(Problem::Case::NotStringifiable, body, kind_name(value));
    return append_placeholder(body, out);
  }

  [[gnu::noinline]] bool append_env(std::string_view body, std::string& out) {
    auto answer = resolve_env(body);
    if (!answer) return append_placeholder(body, out);
    return append(answer->raw, out);
  }

  [[gnu::noinline]] bool append_bad(const Piece& piece, std::string& out) {
    record_syntax(piece.error);
    return append(piece.text, out);
  }

  // The node a document reference names, with its path pushed onto jumps_;
  // or nullptr after recording why there is none.
  [[gnu::noinline]] const Value* parse_reference(std::string_view body) {
    auto parsed = RefPath::from_str(body);
    if (!parsed) {
      bool empty = parsed.error().kind == PathError::Case::EmptyPath ||
                   parsed.error().kind == PathError::Case::EmptySegment;
      record_syntax(Syntax{empty ? Syntax::Case::EmptySegment : Syntax::Case::BadIndex, 0, std::string(body)});
      return nullptr;
    }
    const Value* node = lookup_path(root_, parsed->segs);
    if (node == nullptr) {
      record_reference(Problem::Case::Unresolved, body);
      return nullptr;
    }
    jumps_.push_back(std::move(parsed->segs));
    return node;
  }

  [[gnu::noinline]] std::optional<EnvValue> resolve_env(std::string_view body) {
    std::string_view name = body.substr(4);
    if (name.empty()) {
      record_syntax(Syntax{Syntax::Case::EmptyEnvName, 0, {}});
      return std::nullopt;
    }
    auto answer = env_.lookup(name);
    if (!answer) record_reference(Problem::Case::Unresolved, body);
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
    return set_string(placeholder(body), dest, shape);
  }
  [[gnu::noinline]] bool append_placeholder(std::string_view body, std::string& out) {
    return append(placeholder(body), out);
  }

  [[gnu::noinline]] bool set_string(std::string text, Value& dest, Shape& shape) {
    shape = Shape{0, kValueCost + text.size()};
    if (!charge(kValueCost)) return false;
    dest = Value::string(text);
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

  // Problems belong to the string on top of the stack.
  [[gnu::noinline]] void record_syntax(Syntax error) {
    Problem& p = problems_.emplace_back();
    p.which = Problem::Case::Syntax;
    p.path = path_of(frames_.size() - 1);
    p.error = std::move(error);
  }
  [[gnu::noinline]] void record_reference(Problem::Case which, std::string_view body, std::string_view kind = {}) {
    Problem& p = problems_.emplace_back();
    p.which = which;
    p.path = path_of(frames_.size() - 1);
    p.reference = body;
    p.kind = kind;
  }

  // The path of the node at stack position `position`: the steps above the
  // nearest reference (or the root), after that reference's own path.
  SegList path_of(std::size_t position) const {
    std::size_t first = position;
    while (frames_[first].step.kind == Step::Kind::Key || frames_[first].step.kind == Step::Kind::Index) {
      --first;
    }
    const Step& base = frames_[first].step;
    SegList path;
    if (base.kind == Step::Kind::Jump) path = jumps_[base.index];
    for (std::size_t i = first + 1; i <= position; ++i) {
      const Step& s = frames_[i].step;
      if (s.kind == Step::Kind::Key) {
        path.push_back(Seg::key(std::string(s.key)));
      } else {
        path.push_back(Seg::index(s.index));
      }
    }
    return path;
  }

  // The node on top of the stack is already on it at `from`.
  [[gnu::noinline]] bool fail_cycle(std::size_t from) {
    InterpError e;
    e.which = InterpError::Case::Cycle;
    for (std::size_t i = from; i < frames_.size(); ++i) e.cycle.chain.push_back(path_of(i));
    fatal_ = std::move(e);
    return false;
  }

  [[gnu::noinline]] bool fail_bound(InterpError::Case which) {
    InterpError e;
    e.which = which;
    e.path = path_of(frames_.size() - 1);
    e.limit = which == InterpError::Case::TooDeep ? kMaxDepth : budget_;
    fatal_ = std::move(e);
    return false;
  }

  const Value& root_;
  const Env& env_;
  std::vector<Frame> frames_;
  std::vector<SegList> jumps_;
  NodeTable nodes_;
  std::deque<Value> boxes_;
  std::vector<Problem> problems_;
  std::optional<InterpError> fatal_;
  std::uint64_t produced_ = 0;
  std::uint64_t budget_ = 0;
};

}  // namespace

bool stringify(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; return true;
    case Kind::Number: {
      if (value.num_form() == NumForm::Float) {
        append_float(value.as_float(), out);
        return true;
      }
      char buf[24];
      auto res = value.num_form() == NumForm::Int ? std::to_chars(buf, buf + sizeof buf, value.as_int())
                                                  : std::to_chars(buf, buf + sizeof buf, value.as_uint());
      out.append(buf, res.ptr);
      return true;
    }
    case Kind::String:
    case Kind::Datetime: out += value.as_string(); return true;
    case Kind::Null:
    case Kind::Array:
    case Kind::Object: return false;
  }
  return false;
}

std::expected<Value, InterpError> interpolate(Value document, const Env& env) {
  return Resolver(document, env).run();
}

}  // namespace plyx::interp
