#include "plyx/interp/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plyx::interp {
namespace {

SegList keys(std::initializer_list<const char*> names) {
  SegList out;
  for (const char* n : names) out.push_back(Seg::key(n));
  return out;
}

Problem syntax(SegList path, Syntax error) {
  return {Problem::Case::Syntax, std::move(path), std::move(error), {}, {}};
}
Problem unresolved(SegList path, std::string reference) {
  return {Problem::Case::Unresolved, std::move(path), {}, std::move(reference), {}};
}
Problem not_stringifiable(SegList path, std::string reference, std::string_view kind) {
  return {Problem::Case::NotStringifiable, std::move(path), {}, std::move(reference), kind};
}

InterpError problems(std::vector<Problem> list) {
  InterpError e;
  e.which = InterpError::Case::Problems;
  e.problems = std::move(list);
  return e;
}

TEST(InterpError, CompleteReport) {
  InterpError e = problems({
      syntax(keys({"a"}), Syntax{Syntax::Case::EmptyRef, 0, {}}),
      unresolved(keys({"b"}), "missing"),
      unresolved(keys({"c"}), "env:NOPE"),
      not_stringifiable(keys({"d"}), "servers", "array"),
  });
  EXPECT_EQ(e.message(),
            "invalid reference\n"
            "  --> a: empty reference `${}`\n"
            "unresolved reference\n"
            "  --> b: `missing`\n"
            "  --> c: `env:NOPE`\n"
            "reference cannot be rendered into a string\n"
            "  --> d: `servers` is an array");
}

TEST(InterpError, GroupsKeepTheirFixedOrderAndRecordedOrderWithin) {
  InterpError e = problems({
      not_stringifiable(keys({"z"}), "o", "object"),
      unresolved(keys({"y"}), "second"),
      syntax(keys({"x"}), Syntax{Syntax::Case::BadIndex, 0, "a[x]"}),
      unresolved(keys({"w"}), "first"),
      syntax(keys({"v"}), Syntax{Syntax::Case::Unterminated, 4, {}}),
  });
  EXPECT_EQ(e.message(),
            "invalid reference\n"
            "  --> x: malformed index in reference `${a[x]}`\n"
            "  --> v: unterminated `${` at offset 4\n"
            "unresolved reference\n"
            "  --> y: `second`\n"
            "  --> w: `first`\n"
            "reference cannot be rendered into a string\n"
            "  --> z: `o` is an object");
}

TEST(InterpError, SingleProblemAndRepeats) {
  EXPECT_EQ(problems({unresolved(keys({"b"}), "missing")}).message(),
            "unresolved reference\n  --> b: `missing`");
  SegList url = {Seg::key("servers"), Seg::index(1), Seg::key("url")};
  EXPECT_EQ(problems({unresolved(url, "m"), unresolved(url, "m")}).message(),
            "unresolved reference\n  --> servers[1].url: `m`\n  --> servers[1].url: `m`");
}

TEST(InterpError, ArticleFollowsTheKind) {
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"null", "`r` is a null"},     {"array", "`r` is an array"},
      {"object", "`r` is an object"}, {"", "`r` is a "},
  };
  for (const auto& [kind, detail] : cases) {
    SCOPED_TRACE(std::string(kind));
    EXPECT_EQ(problems({not_stringifiable(keys({"p"}), "r", kind)}).message(),
              "reference cannot be rendered into a string\n  --> p: " + detail);
  }
}

TEST(InterpError, CycleIsOneLine) {
  InterpError e;
  e.which = InterpError::Case::Cycle;
  e.cycle.chain = {keys({"o"}), keys({"o", "k"}), keys({"o"})};
  EXPECT_EQ(e.message(), "reference cycle: `o` -> `o.k` -> `o`");
  e.cycle.chain = {keys({"a"}), keys({"a"})};
  EXPECT_EQ(e.message(), "reference cycle: `a` -> `a`");

  Error err = e.to_error();
  EXPECT_EQ(err.kind(), ErrorKind::InterpCycle);
  EXPECT_EQ(err.message(), "reference cycle: `a` -> `a`");
  EXPECT_EQ(err.cause(), nullptr);
}

TEST(InterpError, ToErrorCarriesTheProblemKindsPresent) {
  const Problem s = syntax(keys({"a"}), Syntax{Syntax::Case::EmptyEnvName, 0, {}});
  const Problem u = unresolved(keys({"b"}), "x");
  const Problem n = not_stringifiable(keys({"c"}), "t", "array");
  const std::vector<std::pair<std::vector<Problem>, unsigned>> cases = {
      {{s}, kProblemSyntax},
      {{u, u}, kProblemUnresolved},
      {{n}, kProblemNotStringifiable},
      {{n, s}, kProblemSyntax | kProblemNotStringifiable},
      {{u, n, s}, kProblemSyntax | kProblemUnresolved | kProblemNotStringifiable},
  };
  for (const auto& [list, flags] : cases) {
    InterpError e = problems(list);
    Error err = e.to_error();
    EXPECT_EQ(err.kind(), ErrorKind::InterpProblems);
    EXPECT_EQ(err.flags(), flags);
    EXPECT_EQ(err.message(), e.message());
  }
}

TEST(InterpError, BoundsArePlainOneLineErrors) {
  InterpError deep;
  deep.which = InterpError::Case::TooDeep;
  deep.path = keys({"a2047"});
  deep.limit = 2048;
  EXPECT_EQ(deep.to_error().message(), "references nest too deeply at `a2047`: more than 2048 levels");
  EXPECT_EQ(deep.to_error().kind(), ErrorKind::Plain);

  InterpError large;
  large.which = InterpError::Case::TooLarge;
  large.path = {Seg::key("l3"), Seg::key("a")};
  large.limit = std::uint64_t{80} << 20;
  EXPECT_EQ(large.to_error().message(),
            "references expand too much at `l3.a`: more than 80 MiB of resolved values");
  EXPECT_EQ(large.to_error().kind(), ErrorKind::Plain);
}

}  // namespace
}  // namespace plyx::interp
