/*
 * Collects the reasons interpolation failed and turns them into text and an Error. Problems files
 * each problem in the list for its case and later joins the lists, while Cycle strings its places
 * into one chain. InterpError reads only the fields that belong to `which`, so those must be set
 * before message() or to_error(), which wraps the text of message().
 */
#include "interp/error.hpp"

namespace plyx::interp {

void Cycle::add(std::string_view path) { chain.add({chain.empty() ? "`" : " -> `", path, "`"}); }

namespace {

// Looks only at the first letter: "array" and "object" get "an", "null" and an empty kind get "a".
std::string_view article(std::string_view kind) {
  if (!kind.empty() && std::string_view("aeiou").find(kind[0]) != std::string_view::npos) {
    return "an";
  }
  return "a";
}

// message() walks this table, so a case left out of it would fail the pass without being reported.
constexpr Problem::Case kCases[] = {Problem::Case::Syntax, Problem::Case::Unresolved,
                                    Problem::Case::NotStringifiable};

}  // namespace

void Problems::add(const Problem& p) {
  PlaceList& list = group(p.which);
  switch (p.which) {
    case Problem::Case::Syntax: list.add({"\n  --> ", p.path, ": ", p.error.message()}); return;
    case Problem::Case::Unresolved: list.add({"\n  --> ", p.path, ": `", p.reference, "`"}); return;
    case Problem::Case::NotStringifiable:
      list.add({"\n  --> ", p.path, ": `", p.reference, "` is ", article(p.kind), " ", p.kind});
      return;
  }
}

bool Problems::empty() const noexcept {
  for (const PlaceList& list : groups_) {
    if (!list.empty()) return false;
  }
  return true;
}

unsigned Problems::flags() const noexcept {
  unsigned flags = 0;
  if (!group(Problem::Case::Syntax).empty()) flags |= kProblemSyntax;
  if (!group(Problem::Case::Unresolved).empty()) flags |= kProblemUnresolved;
  if (!group(Problem::Case::NotStringifiable).empty()) flags |= kProblemNotStringifiable;
  return flags;
}

std::string Problems::message() const {
  std::string out;
  for (Problem::Case which : kCases) {
    const PlaceList& list = group(which);
    if (list.empty()) continue;
    // `out` is still empty before the first group present, so the separator falls only between
    // groups.
    if (!out.empty()) out += '\n';
    list.append_to(out);
  }
  return out;
}

std::string InterpError::message() const {
  switch (which) {
    case Case::Problems: return problems.message();
    case Case::Cycle: return cycle.message();
    case Case::TooDeep:
      return "references nest too deeply at `" + path + "`: more than " + std::to_string(limit) +
             " levels";
    case Case::TooLarge:
      // The limit is in bytes; the shift rounds down to whole MiB, so 3,500,000 reads as 3.
      return "references expand too much at `" + path + "`: more than " + std::to_string(limit >> 20) +
             " MiB of resolved values";
  }
  return {};
}

Error InterpError::to_error() const {
  switch (which) {
    case Case::Problems: return Error(ErrorKind::InterpProblems, message(), {}, problems.flags());
    case Case::Cycle: return Error(ErrorKind::InterpCycle, message());
    case Case::TooDeep: return Error(ErrorKind::InterpTooDeep, message(), path);
    case Case::TooLarge: return Error(ErrorKind::InterpTooLarge, message(), path);
  }
  return Error(message());
}

}  // namespace plyx::interp
