// Why interpolation failed: every problem of the document, the first
// reference cycle, or a document whose references go too deep or grow too
// large to resolve.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plyx/error.hpp"
#include "interp/scan.hpp"
#include "report/place_list.hpp"

namespace plyx::interp {

// One problem found, as handed to Problems::add. `path` is the string value
// in which the reference stands, not the path the reference names. The order
// of the cases is the order of the groups in the report.
struct Problem {
  enum class Case : std::uint8_t { Syntax, Unresolved, NotStringifiable };
  Case which = Case::Syntax;
  std::string_view path;       // as render_path writes it
  Syntax error;                // Syntax
  std::string_view reference;  // Unresolved, NotStringifiable: the body as written
  std::string_view kind;       // NotStringifiable: "null", "array" or "object"
};

// Every problem of a document, one PlaceList per case: its header, then one
// "\n  --> path: detail" line per problem in the order added.
class Problems {
 public:
  // False once a problem of `which` was left out: from then on add() only
  // counts such problems, and skip() does the same without a path.
  bool listing(Problem::Case which) const noexcept { return group(which).listing(); }
  void add(const Problem& problem);
  void skip(Problem::Case which) noexcept { group(which).skip(); }

  bool empty() const noexcept;
  // The ProblemFlags of every case added, listed or not.
  unsigned flags() const noexcept;
  // One group per case present, in case order, joined by line feeds.
  std::string message() const;

 private:
  PlaceList& group(Problem::Case which) noexcept { return groups_[static_cast<std::size_t>(which)]; }
  const PlaceList& group(Problem::Case which) const noexcept {
    return groups_[static_cast<std::size_t>(which)];
  }

  std::array<PlaceList, 3> groups_{PlaceList("invalid reference"), PlaceList("unresolved reference"),
                                   PlaceList("reference cannot be rendered into a string")};
};

// The places whose resolution led from the first one back to it: at least
// two, the first equal to the last, unless the chain outgrew its PlaceList.
struct Cycle {
  PlaceList chain{"reference cycle: "};

  // Adds the next place; `path` as render_path writes it.
  void add(std::string_view path);
  // "reference cycle: `a` -> `b` -> `a`"
  std::string message() const { return chain.text(); }
};

struct InterpError {
  enum class Case : std::uint8_t {
    Problems,  // problems: never empty
    Cycle,     // cycle
    TooDeep,   // path: where resolution went deeper than `limit` levels
    TooLarge,  // path: the string whose reference was being resolved when the
               // resolved values outgrew `limit` bytes
  };
  Case which = Case::Problems;
  interp::Problems problems;
  interp::Cycle cycle;
  std::string path;  // as render_path writes it
  std::uint64_t limit = 0;

  // Problems: as Problems::message. The other cases are one line, or for a
  // cycle that outgrew its list, the line and the count of the rest.
  std::string message() const;
  // InterpCycle, InterpProblems (flags: the ProblemFlags present),
  // InterpTooDeep or InterpTooLarge (subject: the path).
  Error to_error() const;
};

}  // namespace plyx::interp
