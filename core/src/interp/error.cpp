#include "plyx/interp/error.hpp"

namespace plyx::interp {

std::string Cycle::message() const {
  std::string out = "reference cycle: ";
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) out += " -> ";
    out += '`';
    out += render_path(chain[i]);
    out += '`';
  }
  return out;
}

namespace {

const char* header(Problem::Case which) {
  switch (which) {
    case Problem::Case::Syntax: return "invalid reference";
    case Problem::Case::Unresolved: return "unresolved reference";
    case Problem::Case::NotStringifiable: return "reference cannot be rendered into a string";
  }
  return "";
}

std::string_view article(std::string_view kind) {
  if (!kind.empty() && std::string_view("aeiou").find(kind[0]) != std::string_view::npos) {
    return "an";
  }
  return "a";
}

void append_detail(const Problem& p, std::string& out) {
  switch (p.which) {
    case Problem::Case::Syntax: out += p.error.message(); return;
    case Problem::Case::Unresolved:
      out += '`';
      out += p.reference;
      out += '`';
      return;
    case Problem::Case::NotStringifiable:
      out += '`';
      out += p.reference;
      out += "` is ";
      out += article(p.kind);
      out += ' ';
      out += p.kind;
      return;
  }
}

std::string problems_report(const std::vector<Problem>& problems) {
  std::string out;
  for (auto group : {Problem::Case::Syntax, Problem::Case::Unresolved,
                     Problem::Case::NotStringifiable}) {
    bool first = true;
    for (const Problem& p : problems) {
      if (p.which != group) continue;
      if (first) {
        if (!out.empty()) out += '\n';
        out += header(group);
        first = false;
      }
      out += "\n  --> ";
      out += render_path(p.path);
      out += ": ";
      append_detail(p, out);
    }
  }
  return out;
}

unsigned problem_flags(const std::vector<Problem>& problems) {
  unsigned flags = 0;
  for (const Problem& p : problems) {
    switch (p.which) {
      case Problem::Case::Syntax: flags |= kProblemSyntax; break;
      case Problem::Case::Unresolved: flags |= kProblemUnresolved; break;
      case Problem::Case::NotStringifiable: flags |= kProblemNotStringifiable; break;
    }
  }
  return flags;
}

}  // namespace

std::string InterpError::message() const {
  switch (which) {
    case Case::Problems: return problems_report(problems);
    case Case::Cycle: return cycle.message();
    case Case::TooDeep:
      return "references nest too deeply at `" + render_path(path) + "`: more than " +
             std::to_string(limit) + " levels";
    case Case::TooLarge:
      return "references expand too much at `" + render_path(path) + "`: more than " +
             std::to_string(limit >> 20) + " MiB of resolved values";
  }
  return {};
}

Error InterpError::to_error() const {
  switch (which) {
    case Case::Problems:
      return Error(ErrorKind::InterpProblems, message(), {}, problem_flags(problems));
    case Case::Cycle: return Error(ErrorKind::InterpCycle, message());
    case Case::TooDeep:
    case Case::TooLarge: break;
  }
  return Error(ErrorKind::Plain, message());
}

}  // namespace plyx::interp
