/*
 * Checks how interpolation failures are worded and converted to an Error. Small helpers build
 * Problem records, problems() collects them in an InterpError, and the tests compare message()
 * with the expected report and to_error() with the expected kind and flags. The `which` field
 * selects the form: grouped problems, a reference cycle, or a depth or size bound. The ReportBound
 * tests size their input to the byte around kReportLimit, so their helpers depend on the exact
 * layout of a report line.
 */
#include "interp/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plyx::interp {
namespace {

// The initialisers are positional: case, path, syntax error, reference, kind. Each helper leaves
// empty what its case does not use, so a change in the order of Problem's fields must be followed
// here.
Problem syntax(std::string_view path, Syntax error) {
  return {Problem::Case::Syntax, path, std::move(error), {}, {}};
}
Problem unresolved(std::string_view path, std::string_view reference) {
  return {Problem::Case::Unresolved, path, {}, reference, {}};
}
// `kind` is the bare type word, such as "array"; message() puts the article before it.
Problem not_stringifiable(std::string_view path, std::string_view reference, std::string_view kind) {
  return {Problem::Case::NotStringifiable, path, {}, reference, kind};
}

// Adds the problems in list order, which the expected texts rely on within each group.
InterpError problems(const std::vector<Problem>& list) {
  InterpError e;
  e.which = InterpError::Case::Problems;
  for (const Problem& p : list) e.problems.add(p);
  return e;
}

TEST(InterpError, CompleteReport) {
  InterpError e = problems({
      syntax("a", Syntax{Syntax::Case::EmptyRef, 0, {}}),
      unresolved("b", "missing"),
      unresolved("c", "env:NOPE"),
      not_stringifiable("d", "servers", "array"),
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

// The paths run from z down to v with the kinds mixed, so sorting by path would fail: x stays
// before v, and y before w. The syntax group is printed first although its first problem is
// recorded third.
TEST(InterpError, GroupsKeepTheirFixedOrderAndRecordedOrderWithin) {
  InterpError e = problems({
      not_stringifiable("z", "o", "object"),
      unresolved("y", "second"),
      syntax("x", Syntax{Syntax::Case::BadIndex, 0, "a[x]"}),
      unresolved("w", "first"),
      syntax("v", Syntax{Syntax::Case::Unterminated, 4, {}}),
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

// Repeats are not merged: the same path and reference recorded twice give two equal lines.
TEST(InterpError, SingleProblemAndRepeats) {
  EXPECT_EQ(problems({unresolved("b", "missing")}).message(),
            "unresolved reference\n  --> b: `missing`");
  EXPECT_EQ(problems({unresolved("servers[1].url", "m"), unresolved("servers[1].url", "m")}).message(),
            "unresolved reference\n  --> servers[1].url: `m`\n  --> servers[1].url: `m`");
}

// The empty kind pins the fallback: the article is "a" and nothing follows it, which leaves a
// trailing space.
TEST(InterpError, ArticleFollowsTheKind) {
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"null", "`r` is a null"},     {"array", "`r` is an array"},
      {"object", "`r` is an object"}, {"", "`r` is a "},
  };
  for (const auto& [kind, detail] : cases) {
    SCOPED_TRACE(std::string(kind));
    EXPECT_EQ(problems({not_stringifiable("p", "r", kind)}).message(),
              "reference cannot be rendered into a string\n  --> p: " + detail);
  }
}

// message() prints the chain as recorded and does not close it by itself, so the starting path has
// to be added again at the end: a self-reference is `a`, `a`.
TEST(InterpError, CycleIsOneLine) {
  auto cycle = [](std::initializer_list<std::string_view> chain) {
    InterpError e;
    e.which = InterpError::Case::Cycle;
    for (std::string_view path : chain) e.cycle.add(path);
    return e;
  };
  EXPECT_EQ(cycle({"o", "o.k", "o"}).message(), "reference cycle: `o` -> `o.k` -> `o`");
  InterpError e = cycle({"a", "a"});
  EXPECT_EQ(e.message(), "reference cycle: `a` -> `a`");

  Error err = e.to_error();
  EXPECT_EQ(err.kind(), ErrorKind::InterpCycle);
  EXPECT_EQ(err.message(), "reference cycle: `a` -> `a`");
  EXPECT_EQ(err.cause(), nullptr);
}

// The flags are the union of the kinds recorded: {u, u} gives just kProblemUnresolved, while {u,
// n, s} sets all three.
TEST(InterpError, ToErrorCarriesTheProblemKindsPresent) {
  const Problem s = syntax("a", Syntax{Syntax::Case::EmptyEnvName, 0, {}});
  const Problem u = unresolved("b", "x");
  const Problem n = not_stringifiable("c", "t", "array");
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

// Each group is a list of its own, bounded by kReportLimit: an unresolved
// line is "\n  --> " + path + ": `" + reference + "`", 11 bytes besides the
// two, after the 20-byte header "unresolved reference".
class ReportBound : public ::testing::Test {
 protected:
  static constexpr std::size_t kHeader = 20;
  static constexpr std::size_t kLine = 1000;  // the size of each line but the last
  // Twelve is the 11 fixed bytes plus the one-byte reference `r`, so a line of 1,000 bytes has a
  // path of 988. A `line` below 12 would wrap the unsigned subtraction.
  static std::string path_of_line(std::size_t line) { return std::string(line - 12, 'p'); }

  // Unresolved problems (reference `r`) whose group text comes to exactly
  // `total` bytes; the last line takes the rest.
  static void fill(Problems& problems, std::size_t total) {
    // The header counts towards the bound, so it is taken off before the lines are shared out.
    std::size_t rest = total - kHeader;
    // Stopping below two lines' worth leaves 1,000 to 1,999 bytes for the last line, not a
    // remainder too short for its fixed part: a rest of 2,500 becomes lines of 1,000 and 1,500.
    for (; rest >= 2 * kLine; rest -= kLine) problems.add(unresolved(path_of_line(kLine), "r"));
    problems.add(unresolved(path_of_line(rest), "r"));
  }
};

// The bound is inclusive: a group of exactly kReportLimit bytes is printed whole, with no room
// held back for a count line.
TEST_F(ReportBound, AGroupThatJustFitsIsListedWhole) {
  Problems problems;
  fill(problems, kReportLimit);
  std::string message = problems.message();
  EXPECT_EQ(message.size(), kReportLimit);
  EXPECT_TRUE(message.ends_with("p: `r`"));
  EXPECT_EQ(message.find("more place"), std::string::npos);
}

// With one byte too many, the last line is dropped whole rather than cut, and the count line takes
// its place.
TEST_F(ReportBound, PlacesPastTheBoundAreCountedOnOneLastLine) {
  Problems one_byte_over;
  fill(one_byte_over, kReportLimit + 1);
  std::string message = one_byte_over.message();
  EXPECT_TRUE(message.ends_with("p: `r`\n  ... and 1 more place")) << message.substr(message.size() - 100);

  // Once a place is left out, later ones are left out too, however short.
  Problems many;
  fill(many, kReportLimit + 1);
  // These lines are 13 bytes each and would fit in the space left by the dropped line, which had
  // at least 1,000. They are counted all the same: 1 + 40 gives the 41 expected below.
  for (int k = 0; k < 40; ++k) many.add(unresolved("x", "r"));
  // Added once the unresolved group is full, to show that its overflow takes no room from the
  // other groups.
  many.add(not_stringifiable("n", "t", "array"));
  many.add(syntax("s", Syntax{Syntax::Case::EmptyRef, 0, {}}));
  message = many.message();
  EXPECT_TRUE(message.starts_with("invalid reference\n  --> s: empty reference `${}`\nunresolved reference\n"));
  EXPECT_TRUE(message.ends_with("p: `r`\n  ... and 41 more places\n"
                                "reference cannot be rendered into a string\n  --> n: `t` is an array"));
  InterpError e;
  e.problems = many;
  EXPECT_EQ(e.to_error().flags(), kProblemSyntax | kProblemUnresolved | kProblemNotStringifiable);
}

TEST_F(ReportBound, TheFirstPlaceIsListedWhateverItsSize) {
  Problems problems;
  // The path alone is as long as the bound, so its line must pass it. It is printed anyway, and
  // the short second place is counted.
  std::string huge(kReportLimit, 'h');
  problems.add(unresolved(huge, "r"));
  problems.add(unresolved("b", "r"));
  EXPECT_EQ(problems.message(), "unresolved reference\n  --> " + huge + ": `r`\n  ... and 1 more place");

  // Counted without a path, a problem still shows in the flags.
  Problems counted;
  // With no place listed, the group still prints its header, followed directly by the count line.
  counted.skip(Problem::Case::NotStringifiable);
  InterpError e;
  e.problems = counted;
  EXPECT_EQ(e.to_error().flags(), kProblemNotStringifiable);
  EXPECT_EQ(e.message(), "reference cannot be rendered into a string\n  ... and 1 more place");
}

TEST_F(ReportBound, ACycleChainStopsAtTheBoundToo) {
  InterpError e;
  e.which = InterpError::Case::Cycle;
  // Rounding down loses at most two bytes, fewer than the header and quotes add, so three paths
  // cannot fit. Five recorded less two listed gives the 3 in the message.
  std::string path(kReportLimit / 3, 'c');
  for (int k = 0; k < 5; ++k) e.cycle.add(path);
  // Each path takes a third of the bound: with the header and the quotes and
  // arrows, two fit and a third would not.
  EXPECT_EQ(e.message(), "reference cycle: `" + path + "` -> `" + path + "`\n  ... and 3 more places");
}

// `limit` is a number of levels for TooDeep but of bytes for TooLarge, where the message converts
// it: 80 << 20 is 83,886,080 bytes, printed as 80 MiB.
TEST(InterpError, BoundsAreOneLineErrorsOfTheirOwnKinds) {
  InterpError deep;
  deep.which = InterpError::Case::TooDeep;
  deep.path = "a2047";
  deep.limit = 2048;
  EXPECT_EQ(deep.to_error().message(), "references nest too deeply at `a2047`: more than 2048 levels");
  EXPECT_EQ(deep.to_error().kind(), ErrorKind::InterpTooDeep);

  InterpError large;
  large.which = InterpError::Case::TooLarge;
  large.path = "l3.a";
  large.limit = std::uint64_t{80} << 20;
  EXPECT_EQ(large.to_error().message(),
            "references expand too much at `l3.a`: more than 80 MiB of resolved values");
  EXPECT_EQ(large.to_error().kind(), ErrorKind::InterpTooLarge);
}

}  // namespace
}  // namespace plyx::interp
