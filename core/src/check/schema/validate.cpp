/*
 * Checks a value against a compiled schema and describes what fails. Schema::validate first asks
 * accepts for a verdict; unless that is a yes, a second Validator walks the value again and
 * records a Found per failure, which violations() sorts and words. In a walk, check() guards depth
 * and resource scope, body() runs one node's keywords, and array(), object() and in_place() lead
 * back into check() for subschemas. Nothing resets too_deep_ or found_, so a Validator serves one
 * run, and too_deep() must be asked before its verdict or findings are used.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tree/document.hpp"
#include "origins/origin.hpp"
#include "layers/path.hpp"
#include "tree/members.hpp"
#include "check/schema/compiled.hpp"
#include "plyx/schema.hpp"

namespace plyx::schema {

namespace {

// Wide enough for every signed and unsigned 64-bit integer at once, so the two forms can be
// compared without wrapping.
__extension__ typedef __int128 Int;
__extension__ typedef unsigned __int128 UInt128;

// ---- numbers and equality, as JSON sees them ---------------------------------

// The exact integer a number holds, when it holds one within 2^64 either way.
std::optional<Int> exact_integer(const Value& v) {
  switch (v.num_form()) {
    case NumForm::Int: return Int{v.unchecked_int()};
    case NumForm::UInt: return Int{v.unchecked_uint()};
    case NumForm::Float: {
      double f = v.unchecked_float();
      // The range is tested before the cast below, because converting a double that does not fit
      // is undefined. 3.0 passes and gives 3; 3.5, NaN and the infinities give nothing.
      if (!std::isfinite(f) || f != std::floor(f) || std::fabs(f) >= 1.8446744073709552e19) return std::nullopt;
      return static_cast<Int>(f);
    }
  }
  return std::nullopt;
}

// -1, 0 or 1 as `a` is below, equal to or above `b`, compared exactly; 2
// when either is NaN.
int compare(const Value& a, const Value& b) {
  if (a.num_form() == NumForm::Int && b.num_form() == NumForm::Int) {
    std::int64_t x = a.unchecked_int(), y = b.unchecked_int();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  bool af = a.num_form() == NumForm::Float, bf = b.num_form() == NumForm::Float;
  // A float against an integer a double holds exactly (the usual limits):
  // comparing doubles is exact.
  if (af && b.num_form() == NumForm::Int && b.unchecked_int() >= -(std::int64_t{1} << 53) &&
      b.unchecked_int() <= (std::int64_t{1} << 53)) {
    double x = a.unchecked_float(), y = static_cast<double>(b.unchecked_int());
    if (std::isnan(x)) return 2;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (!af && !bf) {
    // Neither is a float here, so exact_integer always has a value to dereference.
    Int x = *exact_integer(a), y = *exact_integer(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (af && bf) {
    double x = a.unchecked_float(), y = b.unchecked_float();
    if (std::isnan(x) || std::isnan(y)) return 2;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // One integer, one float: the float's integral part, then its fraction.
  const Value& fv = af ? a : b;
  Int i = *exact_integer(af ? b : a);
  double f = fv.unchecked_float();
  int sign = 0;  // of float - integer
  if (std::isnan(f)) return 2;
  // An integer form lies between -2^63 and 2^64 - 1, so a float at or past 2^64 either way,
  // infinities included, is decided without a cast that could not hold it.
  if (f >= 1.8446744073709552e19) {
    sign = 1;
  } else if (f <= -1.8446744073709552e19) {
    sign = -1;
  } else {
    double whole = std::trunc(f);
    Int w = static_cast<Int>(whole);
    // Different integral parts decide alone; otherwise the fraction does. 3.5 against 3 has equal
    // parts and 3.5 > 3, so the float is above; -2.5 against -2 truncates to -2 and is below.
    if (w != i) {
      sign = w > i ? 1 : -1;
    } else {
      sign = f > whole ? 1 : f < whole ? -1 : 0;
    }
  }
  // `sign` was worked out for the float, so it is turned round when `a` is the integer.
  return af ? sign : -sign;
}

// Datetimes count as strings throughout, so a datetime equals a string with the same text, and
// length, pattern and format apply to it as well.
bool is_text(const Value& v) { return v.is_string() || v.is_datetime(); }

// Deep equality that ignores how a number is stored: 1 equals 1.0. NaN equals nothing, itself
// included, since compare gives 2 for it. Arrays compare in order, objects by key. Any change here
// has to be matched in hash, or the uniqueItems check misses repeats.
bool equal(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return compare(a, b) == 0;
  if (is_text(a) && is_text(b)) return a.unchecked_string() == b.unchecked_string();
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.unchecked_bool() == b.unchecked_bool();
    case Kind::Array: {
      const Array& x = a.unchecked_array();
      const Array& y = b.unchecked_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::Object: {
      const Map& x = a.unchecked_object();
      const Map& y = b.unchecked_object();
      if (x.size() != y.size()) return false;
      for (const auto& member : x) {
        const Value* other = y.find(member.key);
        if (other == nullptr || !equal(member.value, *other)) return false;
      }
      return true;
    }
    default: return false;
  }
}

// Spreads each input bit over the whole word. Every step can be undone (the multipliers are odd),
// so two different inputs never give the same output.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Bytes go in as unsigned, so the result does not depend on whether `char` is signed.
std::uint64_t hash_text(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

// Equal values (as `equal` has it) hash alike: numbers by their exact value,
// objects whatever their order.
std::uint64_t hash(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return 1;
    case Kind::Bool: return v.unchecked_bool() ? 2 : 3;
    case Kind::Number: {
      // Going through the exact integer makes 1, an unsigned 1 and 1.0 hash alike, and -0.0 like
      // 0, as `equal` requires.
      if (auto i = exact_integer(v)) {
        auto u = static_cast<UInt128>(*i);
        // Both halves count: -1 and 2^64 - 1 share their low 64 bits, and only the high half (all
        // ones against zero) tells them apart.
        return mix(static_cast<std::uint64_t>(u) ^ mix(static_cast<std::uint64_t>(u >> 64) + 5));
      }
      double f = v.unchecked_float();
      std::uint64_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return mix(std::isnan(f) ? 7 : bits);
    }
    case Kind::String:
    case Kind::Datetime: return mix(hash_text(v.unchecked_string()));
    case Kind::Array: {
      std::uint64_t h = 11;
      // Multiplying the running hash before adding makes the order of elements matter.
      for (const Value& e : v.unchecked_array()) h = mix(h * 31 + hash(e));
      return h;
    }
    case Kind::Object: {
      std::uint64_t h = 13;
      // A sum does not depend on the order of members. Each key is combined with its own value
      // before mixing, so that swapping the values of two keys changes the result.
      for (const auto& member : v.unchecked_object()) h += mix(hash_text(member.key) * 0x9E3779B97F4A7C15ull ^ hash(member.value));
      return h;
    }
  }
  return 0;
}

bool multiple_of(const Value& x, const Value& m) {
  auto xi = exact_integer(x);
  auto mi = exact_integer(m);
  // Integers take the exact remainder, which also covers a float such as 6.0. A zero divisor is
  // kept away from `%`; it falls through to the division below, whose quotient is not finite, and
  // ends as false.
  if (xi && mi && *mi != 0) return *xi % *mi == 0;
  double xf = x.num_form() == NumForm::Float ? x.unchecked_float()
              : x.num_form() == NumForm::Int  ? static_cast<double>(x.unchecked_int())
                                              : static_cast<double>(x.unchecked_uint());
  double mf = m.num_form() == NumForm::Float ? m.unchecked_float()
              : m.num_form() == NumForm::Int  ? static_cast<double>(m.unchecked_int())
                                              : static_cast<double>(m.unchecked_uint());
  double q = xf / mf;
  if (!std::isfinite(q)) {
    // Past the range of a double: an integer is still a multiple of a
    // divisor of 1 (0.5, 0.25).
    double whole = 1.0 / mf;
    // For 1e308 and 0.5 the quotient overflows, but 1 / 0.5 is the whole number 2 and 1e308 is
    // integral, so it holds.
    return std::isfinite(whole) && whole == std::floor(whole) && std::isfinite(xf) && xf == std::floor(xf);
  }
  // A quotient within rounding of an integer: 0.0075 is a multiple of 0.0001.
  return std::fabs(q - std::round(q)) <= 1e-9 * std::max(1.0, std::fabs(q));
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 is one per code point: `é`
// is two bytes and counts as 1.
std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The type bits a value satisfies. An integer carries both kNumber and kInteger, so it meets
// either type name; a float with no fraction, such as 1.0, does so too except in Draft 4.
std::uint8_t type_of(const Value& v, Dialect dialect) {
  switch (v.kind()) {
    case Kind::Null: return kNull;
    case Kind::Bool: return kBoolean;
    case Kind::Object: return kObject;
    case Kind::Array: return kArray;
    case Kind::String:
    case Kind::Datetime: return kString;
    case Kind::Number:
      if (v.num_form() != NumForm::Float) return kNumber | kInteger;
      if (dialect != Dialect::Draft4) {
        double f = v.unchecked_float();
        if (std::isfinite(f) && f == std::floor(f)) return kNumber | kInteger;
      }
      return kNumber;
  }
  return 0;
}

// Words for a set of type bits, in the table's order: array, string and null give "an array, a
// string or null". Integer is left out when number is there too, as number covers it.
std::string type_words(std::uint8_t types) {
  static constexpr std::pair<std::uint8_t, std::string_view> kWords[] = {
      {kObject, "an object"}, {kArray, "an array"}, {kString, "a string"}, {kInteger, "an integer"},
      {kNumber, "a number"},  {kBoolean, "a boolean"}, {kNull, "null"}};
  std::string out;
  std::vector<std::string_view> words;
  for (const auto& [bit, word] : kWords) {
    if ((types & bit) && !(bit == kInteger && (types & kNumber))) words.push_back(word);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

std::string quoted(std::string_view key) { return short_text(Value::string(key)); }

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The checks of `n` that look at the value alone: type, enum, const, the
// numbers' and the texts'. `fail(keyword, words)` hears of each that fails,
// `words()` making the message only when it is wanted, and says whether to
// stop there. False when any failed.
template <class Fail>
bool scalars(const Node& n, const Value& v, Fail&& fail) {
  bool ok = true;
  // Every failure passes through here, so `ok` stays false even when `fail` asks to go on. `words`
  // is handed over uncalled.
  auto failed = [&](std::uint16_t kw, auto&& words) {
    ok = false;
    return fail(kw, words);
  };
  // One shared bit is enough: a schema listing string and null accepts a value that is either.
  if ((n.has & Node::kType) && !(type_of(v, n.dialect) & n.types)) {
    if (failed(n.type_kw, [&] { return "expected " + type_words(n.types); })) return false;
  }
  if ((n.has & Node::kEnum) && std::ranges::none_of(n.enum_values, [&](const Value& e) { return equal(e, v); })) {
    auto words = [&] {
      std::string list;
      for (std::size_t i = 0; i < n.enum_values.size(); ++i) {
        // Eight values are written out; a ninth and later ones are replaced by the total.
        if (i == 8) {
          list += ", ... (" + std::to_string(n.enum_values.size()) + " in all)";
          break;
        }
        if (i > 0) list += ", ";
        list += short_text(n.enum_values[i]);
      }
      return "expected one of " + list;
    };
    if (failed(n.enum_kw, words)) return false;
  }
  if ((n.has & Node::kConst) && !equal(*n.const_value, v)) {
    if (failed(n.const_kw, [&] { return "expected exactly " + short_text(*n.const_value); })) return false;
  }
  if ((n.has & Node::kNumbers) && v.is_number()) {
    for (const Node::Bound& b : n.bounds) {
      int c = compare(v, b.limit);
      // The 2 that compare gives for NaN fails every bound. Against an exclusive upper limit of
      // 10, a value of 10 gives c = 0 and fails `c < 0`; an inclusive limit would accept it.
      bool good = c != 2 && (b.upper ? (b.exclusive ? c < 0 : c <= 0) : (b.exclusive ? c > 0 : c >= 0));
      if (!good) {
        auto words = [&] {
          std::string bound = b.upper ? (b.exclusive ? "less than " : "at most ")
                                      : (b.exclusive ? "more than " : "at least ");
          return "expected " + bound + short_text(b.limit);
        };
        if (failed(b.kw, words)) return false;
      }
    }
    if (n.multiple_of && !multiple_of(v, *n.multiple_of)) {
      if (failed(n.multiple_kw, [&] { return "expected a multiple of " + short_text(*n.multiple_of); })) return false;
    }
  }
  if ((n.has & Node::kTexts) && is_text(v)) {
    std::string_view s = v.unchecked_string();
    // Counting characters walks the whole text, so it is done only when a length limit exists.
    if (n.min_length || n.max_length) {
      std::size_t length = characters(s);
      if (n.min_length && length < n.min_length->n) {
        auto words = [&] { return "expected at least " + plural(n.min_length->n, "character", "characters"); };
        if (failed(n.min_length->kw, words)) return false;
      }
      if (n.max_length && length > n.max_length->n) {
        auto words = [&] { return "expected at most " + plural(n.max_length->n, "character", "characters"); };
        if (failed(n.max_length->kw, words)) return false;
      }
    }
    if (n.pattern && !n.pattern->search(s)) {
      if (failed(n.pattern_kw, [&] { return "expected a string matching " + n.pattern_text; })) return false;
    }
    if (n.format != FormatCheck::None && !format_holds(n.format, s)) {
      if (failed(n.format_kw, [&] { return "expected a valid " + n.format_name; })) return false;
    }
  }
  return ok;
}

// Whether `v` holds against a leaf node (Node::leaf).
inline bool leaf_holds(const Node& leaf, const Value& v) {
  if (leaf.is_boolean) return leaf.boolean;
  // Returning true stops at the first failure, and the message is never built.
  return scalars(leaf, v, [](std::uint16_t, auto&&) { return true; });
}

// ---- validation ---------------------------------------------------------------

// Which members of an object, or elements of an array, some keyword has
// looked at: what unevaluatedProperties and unevaluatedItems leave alone.
struct Evaluated {
  // Grows on the first mark, so a position past its end simply counts as not seen.
  std::vector<bool> seen;
  void mark(std::size_t i, std::size_t size) {
    if (seen.size() < size) seen.resize(size);
    seen[i] = true;
  }
  bool has(std::size_t i) const { return i < seen.size() && seen[i]; }
  void merge(const Evaluated& other) {
    if (seen.size() < other.seen.size()) seen.resize(other.seen.size());
    for (std::size_t i = 0; i < other.seen.size(); ++i) {
      if (other.seen[i]) seen[i] = true;
    }
  }
};

// One step of the way from the root to a value. `index` is set for members as well, because
// violations() sorts by it; `key` is a view, not a copy.
struct Step {
  std::string_view key;
  std::size_t index = 0;  // an element's index, or a member's position
  bool is_index = false;
};

// A failure as the walk records it, turned into a Violation afterwards. It points to the value and
// the node, so both must outlive the walk. `keyword` indexes the node's `places`, or is
// Node::kNone when a `false` schema refused the value.
struct Found {
  std::vector<Step> path;
  const Value* value;
  Mark mark;
  const Node* node;
  std::uint16_t keyword;
  std::string message;
};

class Validator {
 public:
  Validator(bool report, bool marks) : report_all_(report), marks_(marks) {}

  bool run(const Node& root, const Value& value, const Mark& mark) { return check(root, value, mark, nullptr, report_all_); }
  bool too_deep() const { return too_deep_; }
  std::vector<Found>& found() { return found_; }

 private:
  // Null when marks are off; callers then use an empty Mark. Otherwise the marks run parallel to
  // the members or elements and are indexed by position.
  const Mark* member_marks(const Map& m) const { return marks_ ? TreeAccess::marks(m) : nullptr; }
  const Mark* element_marks(const Array& a) const { return marks_ ? TreeAccess::marks(a) : nullptr; }

  // Copies path_ as it stands, so the caller must already have stepped into the value it blames.
  void violate(const Node& n, std::uint16_t kw, const Value& v, const Mark& mark, std::string message) {
    found_.push_back(Found{path_, &v, mark, &n, kw, std::move(message)});
  }

  // Checks a member or element, with the path stepped into it.
  bool child(const Node& n, const Value& v, const Mark& mark, Step step, bool report) {
    // Without a report nobody reads the path, so it is not kept. Either way the child gets no
    // Evaluated: what is evaluated inside a member says nothing about the members of its parent.
    if (!report) return check(n, v, mark, nullptr, false);
    path_.push_back(step);
    bool ok = check(n, v, mark, nullptr, report);
    path_.pop_back();
    return ok;
  }

  // A member or element refused outright by a `false` schema gets one line
  // naming it instead of "no value is allowed here".
  [[gnu::always_inline]] bool child_or_refused(const Node& owner, std::uint16_t kw, const Node& n, const Value& v,
                                               const Mark& mark, Step step, bool report) {
    // Shortcut for verdict-only walks: a leaf is judged on the spot, without a trip through
    // check() and its bookkeeping.
    if (!report && n.leaf != nullptr) return leaf_holds(*n.leaf, v);
    return entered_child(owner, kw, n, v, mark, step, report);
  }
  bool entered_child(const Node& owner, std::uint16_t kw, const Node& n, const Value& v, const Mark& mark, Step step,
                     bool report) {
    if (n.is_boolean && !n.boolean) {
      if (report) {
        path_.push_back(step);
        // Without a keyword of the owner to name, the place is the `false`'s.
        violate(kw == Node::kNone ? n : owner, kw, v, mark,
                step.is_index ? std::string("no element is allowed here")
                              : "key " + quoted(step.key) + " is not allowed");
        path_.pop_back();
      }
      return false;
    }
    return child(n, v, mark, step, report);
  }

  // A static reference has its target already. For a dynamic one, scope_ is searched from the
  // outermost resource inwards and the first that offers the anchor wins, so an outer schema can
  // replace a definition of one it refers to. When none does, the static target is used.
  const Node* dynamic_target(const Ref& ref) const {
    if (!ref.dynamic) return ref.target;
    for (const Resource* r : scope_) {
      if (ref.kind == RefKind::Dynamic) {
        if (const Node* n = r->find_dynamic(ref.anchor)) return n;
      } else if (r->recursive_anchor) {
        return r->root;
      }
    }
    return ref.target;
  }

  bool check(const Node& schema, const Value& v, const Mark& mark, Evaluated* ev, bool report) {
    // A leaf looks only at the value itself, so `ev` has nothing to receive and neither depth nor
    // scope has to change.
    if (!report && schema.leaf != nullptr) return !too_deep_ && leaf_holds(*schema.leaf, v);
    // A schema that is nothing but a plain reference, within the resource
    // already in scope, is the schema it refers to (compiling refused loops
    // of them).
    const Node* plain = &schema;
    // The resource must match because skipping a node of another one would leave that resource out
    // of scope_, where dynamic_target looks. A node that collects has work of its own and is not
    // skipped.
    while (plain->has == Node::kRefs && plain->refs.size() == 1 && !plain->refs[0].dynamic && !plain->collects() &&
           !scope_.empty() && plain->resource == scope_.back()) {
      plain = plain->refs[0].target;
    }
    const Node& n = *plain;
    if (too_deep_) return false;
    if (depth_ >= kMaxSchemaDepth) {
      // Stays set for the rest of the run and makes every later check() return false at once, so
      // the walk unwinds quickly.
      too_deep_ = true;
      return false;
    }
    if (n.is_boolean) {
      if (!n.boolean && report) violate(n, Node::kNone, v, mark, "no value is allowed here");
      return n.boolean;
    }
    ++depth_;
    // scope_ grows only when the resource changes; nested nodes of one resource share an entry.
    bool enters = n.resource != nullptr && (scope_.empty() || scope_.back() != n.resource);
    if (enters) scope_.push_back(n.resource);
    Evaluated local;
    // A node with unevaluated keywords starts a fresh record, so that it sees only what its own
    // keywords and subschemas looked at. Any other node writes straight into the caller's record,
    // which may be null.
    Evaluated* mine = n.collects() ? &local : ev;
    bool ok = body(n, v, mark, mine, report);
    if (enters) scope_.pop_back();
    --depth_;
    // The fresh record reaches the caller only when the schema held.
    if (ok && ev != nullptr && mine == &local) ev->merge(local);
    // A `not` or oneOf further down may have turned the false of an abandoned check into a
    // success, so the flag overrides the result.
    return ok && !too_deep_;
  }

  // The keywords of one schema object. Without `report`, stops at the first
  // failure.
  bool body(const Node& n, const Value& v, const Mark& mark, Evaluated* ev, bool report) {
    bool ok = true;
    // False when the caller only wants a verdict and it is known.
    auto failed = [&] {
      // Used as `!check(...) && failed()`: the failure is noted in any case, and the return
      // happens only in a verdict-only walk. A reporting walk goes on to find the rest.
      ok = false;
      return !report;
    };
    if (n.has & Node::kRefs) {
      for (const Ref& ref : n.refs) {
        if (!check(*dynamic_target(ref), v, mark, ev, report) && failed()) return false;
      }
    }
    if (n.has & Node::kScalars) {
      bool held = scalars(n, v, [&](std::uint16_t kw, auto&& words) {
        if (report) violate(n, kw, v, mark, words());
        return failed();
      });
      if (!held && !report) return false;
    }
    // Keywords for arrays say nothing about other kinds of value: a string passes `minItems`. The
    // same goes for objects below.
    if (const Array* a = (n.has & Node::kArrays) ? v.if_array() : nullptr) {
      if (!array(n, *a, v, mark, ev, report, ok)) return false;
    }
    if (const Map* m = (n.has & Node::kObjects) ? v.if_object() : nullptr) {
      if (!object(n, *m, v, mark, ev, report, ok)) return false;
    }

    if ((n.has & Node::kInPlace) && !in_place(n, v, mark, ev, report, ok)) return false;
    // Has to come last, since it applies to whatever the keywords above left unmarked. `ev` cannot
    // be null here: check() gave a node that collects its own record.
    if (n.collects() && !unevaluated(n, v, ev, report, ok)) return false;
    if (too_deep_) return false;
    return ok;
  }

  // allOf, anyOf, oneOf, not and if, which apply schemas to the value itself.
  bool in_place(const Node& n, const Value& v, const Mark& mark, Evaluated* ev, bool report, bool& ok) {
    auto failed = [&] {
      ok = false;
      return !report;
    };
    for (const Node* s : n.all_of) {
      // Every schema of allOf must hold, so they all write into the same record and report their
      // own violations.
      if (!check(*s, v, mark, ev, report) && failed()) return false;
    }
    if (!n.any_of.empty()) {
      bool any = false;
      for (const Node* s : n.any_of) {
        Evaluated branch;
        // Branches are tried without a report, as a failing one is no violation by itself. Each
        // has its own record, so the marks of a failed branch are dropped.
        if (check(*s, v, mark, ev != nullptr ? &branch : nullptr, false)) {
          any = true;
          // With no record to fill, the first match settles it; otherwise the remaining branches
          // are tried too, because each one that matches adds its marks.
          if (ev == nullptr) break;
          ev->merge(branch);
        }
      }
      if (!any) {
        if (report) {
          violate(n, n.any_of_kw, v, mark,
                  "expected to match at least one of the " + std::to_string(n.any_of.size()) + " schemas of anyOf");
        }
        if (failed()) return false;
      }
    }
    if (!n.one_of.empty()) {
      std::size_t matched = 0;
      Evaluated kept;
      for (const Node* s : n.one_of) {
        Evaluated branch;
        if (check(*s, v, mark, ev != nullptr ? &branch : nullptr, false)) {
          ++matched;
          kept = std::move(branch);
          // A second match already decides the failure. `kept` is then left unused, as it is
          // merged only for exactly one match.
          if (matched > 1) break;
        }
      }
      if (matched != 1) {
        if (report) {
          violate(n, n.one_of_kw, v, mark,
                  "expected to match exactly one of the " + std::to_string(n.one_of.size()) +
                      " schemas of oneOf, " + (matched == 0 ? "matched none" : "matched more than one"));
        }
        if (failed()) return false;
      } else if (ev != nullptr) {
        ev->merge(kept);
      }
    }
    // No record is passed: when `not` is satisfied its schema has failed, and so evaluated
    // nothing.
    if (n.not_schema != nullptr && check(*n.not_schema, v, mark, nullptr, false)) {
      if (report) violate(n, n.not_kw, v, mark, "expected not to match the schema of not");
      if (failed()) return false;
    }
    if (n.if_schema != nullptr) {
      Evaluated branch;
      // The outcome of `if` only selects the next schema and is never a violation. Its marks count
      // when it holds, even if there is no `then`.
      bool holds = check(*n.if_schema, v, mark, ev != nullptr ? &branch : nullptr, false);
      if (holds && ev != nullptr) ev->merge(branch);
      const Node* next = holds ? n.then_schema : n.else_schema;
      if (next != nullptr && !check(*next, v, mark, ev, report) && failed()) return false;
    }
    return true;
  }

  // As in object(), in_place() and unevaluated(), the return value only says whether to go on; the
  // verdict is in `ok`. In a reporting walk it returns true even after failures.
  bool array(const Node& n, const Array& a, const Value& v, const Mark& mark, Evaluated* ev, bool report, bool& ok) {
    auto failed = [&] {
      ok = false;
      return !report;
    };
    const Mark* marks = element_marks(a);
    auto at = [&](std::size_t i) { return marks != nullptr ? marks[i] : Mark{}; };
    if (n.min_items && a.size() < n.min_items->n) {
      if (report) violate(n, n.min_items->kw, v, mark, "expected at least " + plural(n.min_items->n, "element", "elements"));
      if (failed()) return false;
    }
    if (n.max_items && a.size() > n.max_items->n) {
      if (report) violate(n, n.max_items->kw, v, mark, "expected at most " + plural(n.max_items->n, "element", "elements"));
      if (failed()) return false;
    }
    if (n.unique_kw != Node::kNone && a.size() > 1) {
      // Sorted by hash, equal values are neighbours among equal hashes.
      std::vector<std::pair<std::uint64_t, std::size_t>> order;
      order.reserve(a.size());
      // Keeping the index with the hash leads back to the element after sorting, and only elements
      // with the same hash are compared in full. In [1, 2, 1.0] the elements 0 and 2 become
      // neighbours, prove equal, and give "[2] repeats [0]". A hash collision alone is not a
      // repeat.
      for (std::size_t i = 0; i < a.size(); ++i) order.emplace_back(hash(a[i]), i);
      std::ranges::sort(order);
      std::optional<std::pair<std::size_t, std::size_t>> repeat;
      for (std::size_t i = 0; i < order.size() && !repeat; ++i) {
        for (std::size_t j = i + 1; j < order.size() && order[j].first == order[i].first; ++j) {
          if (equal(a[order[i].second], a[order[j].second])) {
            auto [first, second] = std::minmax(order[i].second, order[j].second);
            if (!repeat || second < repeat->second) repeat = {first, second};
            break;
          }
        }
      }
      if (repeat) {
        if (report) {
          violate(n, n.unique_kw, v, mark,
                  "expected unique elements; [" + std::to_string(repeat->second) + "] repeats [" +
                      std::to_string(repeat->first) + "]");
        }
        if (failed()) return false;
      }
    }
    // A shorter array leaves the later prefix schemas unused, which is no failure.
    std::size_t prefix = std::min(n.prefix_items.size(), a.size());
    for (std::size_t i = 0; i < prefix; ++i) {
      if (!child(*n.prefix_items[i], a[i], at(i), Step{{}, i, true}, report) && failed()) return false;
      if (ev != nullptr) ev->mark(i, a.size());
    }
    if (n.items != nullptr) {
      // Starts where the prefix ended: with two prefix schemas and five elements, `items` applies
      // to 2, 3 and 4.
      for (std::size_t i = prefix; i < a.size(); ++i) {
        if (!child_or_refused(n, n.items_kw, *n.items, a[i], at(i), Step{{}, i, true}, report) &&
            failed()) {
          return false;
        }
        if (ev != nullptr) ev->mark(i, a.size());
      }
    }
    if (n.contains != nullptr) {
      std::uint64_t matches = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        // An element that does not match is no violation, only the final count can be, hence no
        // report.
        if (check(*n.contains, a[i], at(i), nullptr, false)) {
          ++matches;
          // Only in Draft 2020-12 does a match of `contains` spare the element from
          // unevaluatedItems.
          if (ev != nullptr && n.dialect == Dialect::Draft2020) ev->mark(i, a.size());
        }
      }
      // One match is needed by default; a minContains of 0 lets an array without any match pass.
      std::uint64_t least = n.min_contains ? n.min_contains->n : 1;
      if (matches < least) {
        if (report) {
          violate(n, n.min_contains ? n.min_contains->kw : n.contains_kw, v, mark,
                  "expected at least " + plural(least, "element", "elements") + " matching the schema of contains");
        }
        if (failed()) return false;
      }
      if (n.max_contains && matches > n.max_contains->n) {
        if (report) {
          violate(n, n.max_contains->kw, v, mark,
                  "expected at most " + plural(n.max_contains->n, "element", "elements") +
                      " matching the schema of contains");
        }
        if (failed()) return false;
      }
    }
    return true;
  }

  bool object(const Node& n, const Map& m, const Value& v, const Mark& mark, Evaluated* ev, bool report, bool& ok) {
    auto failed = [&] {
      ok = false;
      return !report;
    };
    if (n.min_properties && m.size() < n.min_properties->n) {
      if (report) violate(n, n.min_properties->kw, v, mark, "expected at least " + plural(n.min_properties->n, "key", "keys"));
      if (failed()) return false;
    }
    if (n.max_properties && m.size() > n.max_properties->n) {
      if (report) violate(n, n.max_properties->kw, v, mark, "expected at most " + plural(n.max_properties->n, "key", "keys"));
      if (failed()) return false;
    }
    for (const std::string& key : n.required) {
      if (!m.contains(key)) {
        // A missing key has no value to point at, so the violation is placed at the object.
        if (report) violate(n, n.required_kw, v, mark, "required key " + quoted(key) + " is missing");
        if (failed()) return false;
      }
    }
    for (const Node::Dependent& d : n.dependents) {
      // A dependency matters only once its key is present. Its schema then applies to the whole
      // object, not to that member, and so shares `ev`.
      if (!m.contains(d.key)) continue;
      for (const std::string& key : d.required) {
        if (!m.contains(key)) {
          if (report) {
            violate(n, d.kw, v, mark, "key " + quoted(key) + " is required when " + quoted(d.key) + " is present");
          }
          if (failed()) return false;
        }
      }
      if (d.schema != nullptr && !check(*d.schema, v, mark, ev, report) && failed()) return false;
    }
    const Mark* marks = member_marks(m);
    auto members = entries(m);
    // Spares the walk over the members when no keyword would look at them.
    bool looks_at_members = !n.properties.empty() || !n.pattern_properties.empty() ||
                            n.additional_properties != nullptr || n.property_names != nullptr;
    if (looks_at_members) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        std::string_view key = members[i].key.view();
        const Value& value = members[i].value;
        Mark at = marks != nullptr ? marks[i] : Mark{};
        Step step{key, i, false};
        bool matched = false;
        if (!n.properties.empty()) {
          if (const Node* p = n.property(key)) {
            matched = true;
            // Node::kNone makes a refused member point at the `false` schema itself;
            // additionalProperties below names its own keyword instead.
            if (!child_or_refused(n, Node::kNone, *p, value, at, step, report) &&
                failed()) {
              return false;
            }
          }
        }
        // Patterns are tried even when `properties` had the key, and several may apply: a member
        // must satisfy each of them.
        for (const Node::PatternProperty& pp : n.pattern_properties) {
          if (!pp.pattern.search(key)) continue;
          matched = true;
          if (!child_or_refused(n, Node::kNone, *pp.schema, value, at, step, report) &&
              failed()) {
            return false;
          }
        }
        // Only for keys that neither a property nor a pattern claimed. With the property `a` and
        // the pattern `^x`, it gets `b` but not `a` or `xy`.
        if (!matched && n.additional_properties != nullptr) {
          matched = true;
          if (!child_or_refused(n, n.additional_properties_kw, *n.additional_properties, value, at, step, report) &&
              failed()) {
            return false;
          }
        }
        if (matched && ev != nullptr) ev->mark(i, members.size());
        // Comes after the mark because a key's name passing this check does not make its value
        // evaluated.
        if (n.property_names != nullptr) {
          // The name exists only for this check, which therefore runs without a report: a Found
          // would keep a pointer to it. The violation recorded below points at the member's value
          // instead.
          Value name = Value::string(key);
          if (!check(*n.property_names, name, at, nullptr, false)) {
            if (report) {
              path_.push_back(step);
              violate(n, n.property_names_kw, value, at, "the key " + quoted(key) + " does not match propertyNames");
              path_.pop_back();
            }
            if (failed()) return false;
          }
        }
      }
    }
    return true;
  }

  // unevaluatedItems and unevaluatedProperties, once every other keyword
  // of the node has said what it evaluated.
  bool unevaluated(const Node& n, const Value& v, Evaluated* ev, bool report, bool& ok) {
    auto failed = [&] {
      ok = false;
      return !report;
    };
    if (const Array* array = v.if_array(); array != nullptr && n.unevaluated_items != nullptr) {
      const Array& a = *array;
      const Mark* marks = element_marks(a);
      auto at = [&](std::size_t i) { return marks != nullptr ? marks[i] : Mark{}; };
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (ev->has(i)) continue;
        if (!child_or_refused(n, n.unevaluated_items_kw, *n.unevaluated_items, a[i], at(i), Step{{}, i, true}, report) &&
            failed()) {
          return false;
        }
        // Marked here too, so that after check() merges the record an enclosing schema does not
        // treat the element as unevaluated.
        ev->mark(i, a.size());
      }
    }
    if (const Map* object = v.if_object(); object != nullptr && n.unevaluated_properties != nullptr) {
      const Map& m = *object;
      const Mark* marks = member_marks(m);
      auto members = entries(m);
      for (std::size_t i = 0; i < members.size(); ++i) {
        // Positions in `members` are the same ones object() marked, as both walk entries() of the
        // same map.
        if (ev->has(i)) continue;
        std::string_view key = members[i].key.view();
        if (!child_or_refused(n, n.unevaluated_properties_kw, *n.unevaluated_properties, members[i].value,
                              marks != nullptr ? marks[i] : Mark{}, Step{key, i, false}, report) &&
            failed()) {
          return false;
        }
        ev->mark(i, members.size());
      }
    }
    return true;
  }

  bool report_all_;
  bool marks_;
  bool too_deep_ = false;
  // The number of check() calls now inside body(); skipped plain references and leaf shortcuts are
  // not counted.
  std::size_t depth_ = 0;
  std::vector<Step> path_;
  // The resources entered on the way to the current node, outermost first.
  std::vector<const Resource*> scope_;
  std::vector<Found> found_;
};

Error too_deep_error() {
  return Error("validation nests schemas deeper than " + std::to_string(kMaxSchemaDepth) +
               " levels: the schema recurses without end, or the value is too deep for it");
}

// Takes `found` by reference to sort it in place and move the messages out, so the list is spent
// afterwards. Without a log the violations carry no origin.
std::vector<Violation> violations(std::vector<Found>& found, const OriginLog* log) {
  // Document order: by the positions of the path's steps, a value before
  // its members; found order among the violations of one value.
  std::ranges::stable_sort(found, [](const Found& a, const Found& b) {
    std::size_t n = std::min(a.path.size(), b.path.size());
    for (std::size_t i = 0; i < n; ++i) {
      // The first differing step decides, and a path that is a prefix of another comes first: [0],
      // then [0, 2], then [1].
      if (a.path[i].index != b.path[i].index) return a.path[i].index < b.path[i].index;
    }
    return a.path.size() < b.path.size();
  });
  std::vector<Violation> out;
  out.reserve(found.size());
  std::optional<PlaceFinder> places;
  if (log != nullptr) places.emplace(*log);
  for (Found& f : found) {
    Violation v;
    for (const Step& step : f.path) {
      if (step.is_index) {
        append_index(v.path, step.index);
      } else {
        append_key(v.path, step.key);
      }
    }
    v.value = short_text(*f.value);
    if (places) v.origin = origin_of(*log, *places, *f.value, f.mark);
    // With a keyword, its name and place come from the node that owns it; a `false` schema has
    // none, so the schema's own place is given.
    if (f.keyword != Node::kNone) {
      v.keyword = f.node->places[f.keyword].name;
      v.schema_place = f.node->places[f.keyword].where;
    } else {
      v.keyword = "false";
      v.schema_place = f.node->where;
    }
    v.message = std::move(f.message);
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

}  // namespace plyx::schema

namespace plyx {

std::expected<std::vector<Violation>, Error> Schema::validate(const Document& document) const {
  // Most documents hold: a verdict alone is far cheaper than a walk that
  // keeps paths and places, which only one that fails then needs.
  if (auto holds = accepts(document.root()); holds && *holds) return std::vector<Violation>{};
  // May be null, in which case marks are off and the violations have no origins.
  const OriginLog* log = DocumentAccess::origins(document);
  schema::Validator validator(true, log != nullptr);
  validator.run(*compiled_->root, document.root(), log != nullptr ? log->root : Mark{});
  // A walk that was cut short has an incomplete list, so the error replaces it.
  if (validator.too_deep()) return std::unexpected(schema::too_deep_error());
  return schema::violations(validator.found(), log);
}

std::expected<std::vector<Violation>, Error> Schema::validate(const Value& value) const {
  // An error from accepts also leads to the second walk, which meets the same depth limit and
  // returns the error itself.
  if (auto holds = accepts(value); holds && *holds) return std::vector<Violation>{};
  schema::Validator validator(true, false);
  validator.run(*compiled_->root, value, Mark{});
  if (validator.too_deep()) return std::unexpected(schema::too_deep_error());
  return schema::violations(validator.found(), nullptr);
}

std::expected<bool, Error> Schema::accepts(const Value& value) const {
  schema::Validator validator(false, false);
  bool ok = validator.run(*compiled_->root, value, Mark{});
  // Asked before `ok` is used: a walk that was cut short also ends in false, which would read as
  // an ordinary mismatch.
  if (validator.too_deep()) return std::unexpected(schema::too_deep_error());
  return ok;
}

}  // namespace plyx
