// Why interpolation failed: every problem of the document, the first
// reference cycle, or a document whose references go too deep or grow too
// large to resolve.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/error.hpp"
#include "plyx/interp/scan.hpp"
#include "plyx/path.hpp"

namespace plyx::interp {

// One collected problem. `path` is the string value in which the reference
// stands, not the path the reference names. The order of the cases is the
// order of the groups in the report.
struct Problem {
  enum class Case : std::uint8_t { Syntax, Unresolved, NotStringifiable };
  Case which = Case::Syntax;
  SegList path;
  Syntax error;           // Syntax
  std::string reference;  // Unresolved, NotStringifiable: the body as written
  std::string_view kind;  // NotStringifiable: "null", "array" or "object"

  friend bool operator==(const Problem&, const Problem&) = default;
};

// The paths whose resolution led from the first entry back to it; at least
// two entries, the first equal to the last.
struct Cycle {
  std::vector<SegList> chain;

  // "reference cycle: `a` -> `b` -> `a`"
  std::string message() const;
};

struct InterpError {
  enum class Case : std::uint8_t {
    Problems,  // problems: never empty, in the order found
    Cycle,     // cycle
    TooDeep,   // path: where resolution went deeper than `limit` levels
    TooLarge,  // path: where the resolved values outgrew `limit` bytes
  };
  Case which = Case::Problems;
  std::vector<Problem> problems;
  interp::Cycle cycle;
  SegList path;
  std::uint64_t limit = 0;

  // Problems: one group per case (header, then one "  --> path: detail" line
  // per problem), lines joined by line feeds, no final line feed. The other
  // cases are one line.
  std::string message() const;
  // InterpCycle, InterpProblems (flags: the ProblemFlags present), or Plain
  // for the two bounds.
  Error to_error() const;
};

}  // namespace plyx::interp
