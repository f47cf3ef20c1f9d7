#include "interp/interp.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace plyx::interp {
namespace {

using namespace plyx::test;

std::expected<Value, InterpError> interpolate(const Value& document, const Env& env) {
  return interp::interpolate(document, env, test::builder());
}

// Small builders: documents are written inline in each case.

const FakeEnv kEnv = {
    {"PORT", EnvValue{"8080", i(8080)}},
    {"SPACED", EnvValue{" 8080", i(8080)}},
    {"NAME", EnvValue{"foo", s("foo")}},
    {"NOTHING", EnvValue{"null", Value::null()}},
    {"LIST", EnvValue{"[1]", arr({i(1)})}},
    {"REF", EnvValue{"${a}", s("${a}")}},
};

std::string message_of(const std::expected<Value, InterpError>& r) {
  return r ? std::string("(resolved)") : r.error().message();
}

struct ResolveCase {
  const char* name;
  Value document;
  Value expected;
};

// Test names must not depend on addresses inside the case.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class Resolves : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolves, ToTheExpectedDocument) {
  const ResolveCase& c = GetParam();
  auto result = interpolate(c.document, kEnv);
  ASSERT_TRUE(result.has_value()) << message_of(result);
  EXPECT_EQ(*result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resolves,
    ::testing::ValuesIn(std::vector<ResolveCase>{
        {"Embedded", obj({{"root", s("/srv")}, {"data_dir", s("${root}/data")}}),
         obj({{"root", s("/srv")}, {"data_dir", s("/srv/data")}})},
        {"EscapeIsLiteral", obj({{"literal", s("$${NOT_A_REF} costs $5 $$")}}),
         obj({{"literal", s("${NOT_A_REF} costs $5 $")}})},
        {"ChainTakesTheType", obj({{"a", s("${b}")}, {"b", s("${c}")}, {"c", i(5)}}),
         obj({{"a", i(5)}, {"b", i(5)}, {"c", i(5)}})},
        {"ReferenceBackwards", obj({{"c", i(5)}, {"b", s("${c}")}, {"a", s("[${b}]")}}),
         obj({{"c", i(5)}, {"b", i(5)}, {"a", s("[5]")}})},
        {"ArrayElements",
         obj({{"servers", arr({obj({{"host", s("h1")}})})}, {"first", s("${servers[0].host}")}}),
         obj({{"servers", arr({obj({{"host", s("h1")}})})}, {"first", s("h1")}})},
        {"WholeStringCopiesContainers",
         obj({{"t", arr({i(1), s("${n}")})}, {"n", s("x")}, {"copy", s("${t}")}}),
         obj({{"t", arr({i(1), s("x")})}, {"n", s("x")}, {"copy", arr({i(1), s("x")})}})},
        {"WholeStringCopiesResolvedObjects",
         obj({{"copy", s("${o}")}, {"o", obj({{"k", s("${env:NAME}")}, {"v", s("${n}")}})}, {"n", f(1.5)}}),
         obj({{"copy", obj({{"k", s("foo")}, {"v", f(1.5)}})},
              {"o", obj({{"k", s("foo")}, {"v", f(1.5)}})},
              {"n", f(1.5)}})},
        {"StringifiedScalars",
         obj({{"fl", f(1.5)},
              {"big", f(1e20)},
              {"int", i(3)},
              {"t", Value::boolean(true)},
              {"u", Value::uinteger(18446744073709551615ull)},
              {"d", Value::datetime("1979-05-27T07:32:00Z")},
              {"all", s("${fl} ${big} ${int} ${t} ${u} ${d}")}}),
         obj({{"fl", f(1.5)},
              {"big", f(1e20)},
              {"int", i(3)},
              {"t", Value::boolean(true)},
              {"u", Value::uinteger(18446744073709551615ull)},
              {"d", Value::datetime("1979-05-27T07:32:00Z")},
              {"all", s("1.5 1e20 3 true 18446744073709551615 1979-05-27T07:32:00Z")}})},
        {"EnvTypedWhenWholeRawWhenEmbedded",
         obj({{"port", s("${env:PORT}")},
              {"url", s("x:${env:PORT}")},
              {"spaced", s("${env:SPACED}")},
              {"spaced_url", s("x:${env:SPACED}")},
              {"nothing", s("${env:NOTHING}")},
              {"nothing_text", s("<${env:NOTHING}>")},
              {"list", s("${env:LIST}")},
              {"list_text", s("<${env:LIST}>")}}),
         obj({{"port", i(8080)},
              {"url", s("x:8080")},
              {"spaced", i(8080)},
              {"spaced_url", s("x: 8080")},
              {"nothing", Value::null()},
              {"nothing_text", s("<null>")},
              {"list", arr({i(1)})},
              {"list_text", s("<[1]>")}})},
        {"EnvTextIsFinal", obj({{"a", i(1)}, {"r", s("${env:REF}")}, {"e", s("-${env:REF}-")}}),
         obj({{"a", i(1)}, {"r", s("${a}")}, {"e", s("-${a}-")}})},
        {"HomeIsADocumentKey", obj({{"HOME", s("/home/doc")}, {"h", s("${HOME}")}}),
         obj({{"HOME", s("/home/doc")}, {"h", s("/home/doc")}})},
        {"NestedIndices",
         obj({{"m", arr({i(0), arr({i(1), i(2), s("z")})})}, {"x", s("${m[1][2]}${m[001][0]}")}}),
         obj({{"m", arr({i(0), arr({i(1), i(2), s("z")})})}, {"x", s("z1")}})},
        {"OddKeysAndBodies", obj({{"a:b", i(1)}, {"a b", i(2)}, {"x", s("${a:b}${a b}")}}),
         obj({{"a:b", i(1)}, {"a b", i(2)}, {"x", s("12")}})},
        {"KeysAndDatetimesAreNotScanned",
         obj({{"${x}", s("v")}, {"x", i(1)}, {"d", Value::datetime("${x}")}}),
         obj({{"${x}", s("v")}, {"x", i(1)}, {"d", Value::datetime("${x}")}})},
        {"NoDollarIsUnchanged",
         obj({{"a", arr({s("x"), f(-0.0), Value::null(), obj({})})}, {"b", s("{} } {")}}),
         obj({{"a", arr({s("x"), f(-0.0), Value::null(), obj({})})}, {"b", s("{} } {")}})},
        {"WholeStringReferenceToAnEmbeddingString",
         obj({{"a", s("${b}")}, {"b", s("<${c}>")}, {"c", s("${d}")}, {"d", i(7)}}),
         obj({{"a", s("<7>")}, {"b", s("<7>")}, {"c", i(7)}, {"d", i(7)}})},
        {"SameValueReferencedManyTimes",
         obj({{"n", s("${env:NAME}")}, {"x", arr({s("${n}"), s("${n}${n}"), s("${n}")})}}),
         obj({{"n", s("foo")}, {"x", arr({s("foo"), s("foofoo"), s("foo")})}})},
    }),
    [](const auto& p) { return std::string(p.param.name); });

// The reference names a string in the document as it came in, not the value
// another reference will put there.
TEST(Interpolate, PathsAreLookedUpInTheInput) {
  auto r = interpolate(obj({{"a", s("${b}")}, {"b", obj({{"c", i(1)}})}, {"x", s("${a.c}")}}), kEnv);
  EXPECT_EQ(message_of(r), "unresolved reference\n  --> x: `a.c`");
}

TEST(Interpolate, EnvironmentIsAskedOncePerVariable) {
  FakeEnv env = {{"A", EnvValue{"1", i(1)}}};
  auto r = interpolate(obj({{"x", s("${env:A}${env:A}")}, {"y", s("${x}")}, {"z", s("${env:A}")}, {"w", s("${env:B}")}}),
                       env);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(env.lookups, 2);
}

struct FailCase {
  const char* name;
  Value document;
  std::string message;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class Fails : public ::testing::TestWithParam<FailCase> {};

TEST_P(Fails, WithTheReport) {
  const FailCase& c = GetParam();
  EXPECT_EQ(message_of(interpolate(c.document, kEnv)), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, Fails,
    ::testing::ValuesIn(std::vector<FailCase>{
        {"CompleteExample",
         obj({{"servers", arr({s("h1")})},
              {"a", s("${}")},
              {"b", s("x${missing}")},
              {"c", s("${env:NOPE}")},
              {"d", s("list: ${servers}")}}),
         "invalid reference\n"
         "  --> a: empty reference `${}`\n"
         "unresolved reference\n"
         "  --> b: `missing`\n"
         "  --> c: `env:NOPE`\n"
         "reference cannot be rendered into a string\n"
         "  --> d: `servers` is an array"},
        {"SyntaxFromScannerAndBody",
         obj({{"a", s("${env:}")},
              {"b", s("${a..b} ${a[x]} ${.a} ${a]}")},
              {"c", s("ok ${x${y}} ${tail")}}),
         "invalid reference\n"
         "  --> a: empty variable name in `${env:}`\n"
         "  --> b: empty segment in reference `${a..b}`\n"
         "  --> b: malformed index in reference `${a[x]}`\n"
         "  --> b: empty segment in reference `${.a}`\n"
         "  --> b: malformed index in reference `${a]}`\n"
         "  --> c: nested `${` in `${x${y}`\n"
         "  --> c: unterminated `${` at offset 12"},
        {"MalformedBodies",
         obj({{"a", arr({})},
              {"x", s("${a[18446744073709551616]} ${a.[0]} ${a[0]b} ${a[} ${a[]} "
                      "${a[18446744073709551615]}")}}),
         "invalid reference\n"
         "  --> x: malformed index in reference `${a[18446744073709551616]}`\n"
         "  --> x: empty segment in reference `${a.[0]}`\n"
         "  --> x: malformed index in reference `${a[0]b}`\n"
         "  --> x: malformed index in reference `${a[}`\n"
         "  --> x: malformed index in reference `${a[]}`\n"
         "unresolved reference\n"
         "  --> x: `a[18446744073709551615]`"},
        {"EveryOccurrenceCounts", obj({{"a", s("${m} ${m}")}, {"b", s("${env:NOPE}${env:NOPE}")}}),
         "unresolved reference\n  --> a: `m`\n  --> a: `m`\n  --> b: `env:NOPE`\n  --> b: `env:NOPE`"},
        {"ArrayAndKeyPaths",
         obj({{"servers", arr({obj({{"host", s("h1")}}), obj({{"url", s("${servers[1].host}")}})})},
              {"k", s("${servers.0}")}}),
         "unresolved reference\n  --> servers[1].url: `servers[1].host`\n  --> k: `servers.0`"},
        {"NotStringifiableKinds",
         obj({{"z", Value::null()},
              {"t", arr({})},
              {"o", obj({})},
              {"w", s("${o}")},
              {"x", s("${z}${t}${o}")},
              {"y", s("at ${w}")}}),
         "reference cannot be rendered into a string\n"
         "  --> x: `z` is a null\n"
         "  --> x: `t` is an array\n"
         "  --> x: `o` is an object\n"
         "  --> y: `w` is an object"},
        // b's problems are found when a refers to b, before the walk reaches b.
        {"ReferencedPathsFirst", obj({{"a", s("${b} ${missing_a}")}, {"b", s("${missing_b}")}}),
         "unresolved reference\n  --> b: `missing_b`\n  --> a: `missing_a`"},
        {"ReferencedContainerFirst",
         obj({{"a", s("x${o}")}, {"o", obj({{"k", s("${missing}")}})}}),
         "unresolved reference\n"
         "  --> o.k: `missing`\n"
         "reference cannot be rendered into a string\n"
         "  --> a: `o` is an object"},
        // The referring strings get b's placeholder, not problems of their own.
        {"ProblemsDoNotSpread",
         obj({{"a", s("${missing}")}, {"b", s("${a}")}, {"c", s("<${a}>")}}),
         "unresolved reference\n  --> a: `missing`"},
        {"EmbeddedEnvNullIsItsText", obj({{"n", s("${env:NOTHING}")}, {"x", s("<${n}>")}}),
         "reference cannot be rendered into a string\n  --> x: `n` is a null"},
    }),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Cycles, Fails,
    ::testing::ValuesIn(std::vector<FailCase>{
        {"Self", obj({{"a", s("${a}")}}), "reference cycle: `a` -> `a`"},
        {"ObjectMember", obj({{"o", obj({{"k", s("${o}")}})}}), "reference cycle: `o` -> `o.k` -> `o`"},
        {"TwoStrings", obj({{"x", i(1)}, {"a", s("${b}")}, {"b", s("<${a}>")}}),
         "reference cycle: `a` -> `b` -> `a`"},
        {"DeepInTheWalk", obj({{"a", obj({{"b", obj({{"s", s("${a}")}})}})}}),
         "reference cycle: `a` -> `a.b` -> `a.b.s` -> `a`"},
        {"EnteredFromAReference", obj({{"x", s("${o.c}")}, {"o", obj({{"c", s("${o}")}})}}),
         "reference cycle: `o.c` -> `o` -> `o.c`"},
        {"ArrayElement", obj({{"l", arr({i(0), s("x${l}")})}}), "reference cycle: `l` -> `l[1]` -> `l`"},
        // Problems found before the cycle are dropped.
        {"ProblemsDropped", obj({{"m", s("${missing}")}, {"a", s("${b}")}, {"b", s("${a}")}}),
         "reference cycle: `a` -> `b` -> `a`"},
    }),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Interpolate, ToErrorFlagsNameTheKindsFound) {
  auto r = interpolate(obj({{"t", arr({})}, {"a", s("${}")}, {"b", s("x${t}")}}), kEnv);
  ASSERT_FALSE(r.has_value());
  Error e = r.error().to_error();
  EXPECT_EQ(e.kind(), ErrorKind::InterpProblems);
  EXPECT_EQ(e.flags(), kProblemSyntax | kProblemNotStringifiable);

  auto cycle = interpolate(obj({{"a", s("${a}")}}), kEnv);
  ASSERT_FALSE(cycle.has_value());
  EXPECT_EQ(cycle.error().to_error().kind(), ErrorKind::InterpCycle);
}

TEST(Stringify, Texts) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<Value, std::string>> cases = {
      {f(1.0), "1.0"},
      {f(0.5), "0.5"},
      {f(100.0), "100.0"},
      {f(0.0), "0.0"},
      {f(-0.0), "-0.0"},
      {f(0.0001), "0.0001"},
      {f(0.00012), "0.00012"},
      {f(9.99e-5), "9.99e-5"},
      {f(1.5e-5), "1.5e-5"},
      {f(-2e-7), "-2e-7"},
      {f(0.1 + 0.2), "0.30000000000000004"},
      {f(123456.789), "123456.789"},
      {f(9999999999999998.0), "9999999999999998.0"},
      {f(1e16), "1e16"},
      {f(1.2345e21), "1.2345e21"},
      {f(-1e300), "-1e300"},
      {f(5e-324), "5e-324"},
      {f(std::nan("")), "nan"},
      {f(-std::nan("")), "nan"},
      {f(inf), "inf"},
      {f(-inf), "-inf"},
      {i(0), "0"},
      {i(-42), "-42"},
      {i(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value::uinteger(9223372036854775808ull), "9223372036854775808"},
      {Value::boolean(false), "false"},
      {s("text ${x}"), "text ${x}"},
      {Value::datetime("07:32:00"), "07:32:00"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    std::string out = "<";
    ASSERT_TRUE(stringify(value, out));
    EXPECT_EQ(out, "<" + text);
  }
  for (const Value& v : {Value::null(), arr({}), obj({})}) {
    std::string out;
    EXPECT_FALSE(stringify(v, out));
    EXPECT_EQ(out, "");
  }
}

// Documents built to break a naive resolver: they must end in a result or a
// clean error, quickly, and never nest a result beyond the bound.

// Names and references are built with += only: GCC 12 warns wrongly about
// operator+ on a literal and a temporary string.
std::string numbered(std::string_view prefix, std::size_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}
std::string chain_key(std::size_t n) { return numbered("a", n); }

std::string ref_to(std::string_view name) {
  std::string out = "${";
  out += name;
  out += '}';
  return out;
}

// a0 = "${a1}", a1 = "${a2}", ..., the last one 42; `forward` lists a0 first.
// With `embedded` each string is "x${next}" instead.
Value chain(std::size_t length, bool forward, bool embedded = false) {
  Map m;
  for (std::size_t k = 0; k < length; ++k) {
    std::size_t n = forward ? k : length - 1 - k;
    std::string ref = embedded ? "x" : "";
    ref += ref_to(chain_key(n + 1));
    m.insert(chain_key(n), n + 1 == length ? i(42) : s(ref));
  }
  return Value::object(std::move(m));
}

TEST(Adversarial, LongChainInDocumentOrderStopsAtTheDepthBound) {
  auto r = interpolate(chain(100000, true), kEnv);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().which, InterpError::Case::TooDeep);
  EXPECT_EQ(r.error().message(), "references nest too deeply at `a2047`: more than 2048 levels");
  EXPECT_EQ(r.error().to_error().kind(), ErrorKind::InterpTooDeep);
}

// The deepest chains that fit: the root, 2,047 strings each resolving the
// next before it can finish, and the number at the end.
TEST(Adversarial, ChainsWithinTheBoundResolve) {
  const std::size_t length = kMaxDepth;
  auto whole = interpolate(chain(length, true), kEnv);
  ASSERT_TRUE(whole.has_value()) << message_of(whole);
  for (const auto& entry : whole->unchecked_object()) ASSERT_EQ(entry.value, i(42));

  auto embedded = interpolate(chain(length, true, true), kEnv);
  ASSERT_TRUE(embedded.has_value()) << message_of(embedded);
  const Value* first = embedded->unchecked_object().find("a0");
  ASSERT_TRUE(first != nullptr && first->is_string());
  std::string expected(length - 1, 'x');
  expected += "42";
  EXPECT_EQ(first->unchecked_string(), expected);

  auto too_long = interpolate(chain(length + 1, true, true), kEnv);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message(), "references nest too deeply at `a2047`: more than 2048 levels");
}

// Listed from the end, every reference meets a finished value: no depth.
TEST(Adversarial, LongChainListedBackwardsResolves) {
  auto r = interpolate(chain(100000, false), kEnv);
  ASSERT_TRUE(r.has_value()) << message_of(r);
  EXPECT_EQ(r->unchecked_object().size(), 100000u);
  for (const auto& entry : r->unchecked_object()) ASSERT_EQ(entry.value, i(42));
}

std::size_t depth_of(const Value& v) {
  std::size_t depth = 0;
  for (const Value* cur = &v; cur->is_object(); cur = cur->unchecked_object().find("v")) ++depth;
  return depth;
}

// x0 = {v = "${x1}"}, x1 = {v = "${x2}"}, ...: each reference adds a level
// to the result.
Value nesting_chain(std::size_t length, bool forward) {
  Map m;
  for (std::size_t k = 0; k < length; ++k) {
    std::size_t n = forward ? k : length - 1 - k;
    Value inner = n + 1 == length ? i(1) : s(ref_to(numbered("x", n + 1)));
    m.insert(numbered("x", n), obj({{"v", std::move(inner)}}));
  }
  return Value::object(std::move(m));
}

TEST(Adversarial, NestingChainStopsAtABound) {
  auto forward = interpolate(nesting_chain(10000, true), kEnv);
  ASSERT_FALSE(forward.has_value());
  EXPECT_EQ(forward.error().which, InterpError::Case::TooDeep);
  EXPECT_EQ(forward.error().message(), "references nest too deeply at `x1023.v`: more than 2048 levels");

  // Listed from the end the stack stays shallow, but x9998 holds a copy of
  // x9999, x9997 a copy of that, and so on: the copies grow with their
  // depth, and as text with its square, since every line is indented.
  auto backwards = interpolate(nesting_chain(10000, false), kEnv);
  ASSERT_FALSE(backwards.has_value());
  EXPECT_EQ(backwards.error().which, InterpError::Case::TooLarge);
  EXPECT_TRUE(backwards.error().message().starts_with("references expand too much at `x9"))
      << backwards.error().message();
}

// y0 = {v = {v = ... "${y1}"}} with `levels` objects, y1 likewise, ..., the
// last holding 1. Listed from the end, every reference meets a finished value
// and the stack stays shallow, while the result deepens by `levels` each time.
Value deepening(std::size_t count, std::size_t levels) {
  Map m;
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t n = count - 1 - k;
    Value inner = n + 1 == count ? i(1) : s(ref_to(numbered("y", n + 1)));
    for (std::size_t l = 0; l < levels; ++l) inner = obj({{"v", std::move(inner)}});
    m.insert(numbered("y", n), std::move(inner));
  }
  return Value::object(std::move(m));
}

TEST(Adversarial, DeepeningResultsStopAtTheDepthBound) {
  // y29 is 100 deep, y28 200, ..., y9 would be 2,100: the first value to
  // reach 2,048 levels is the object 52 levels inside y9.
  auto r = interpolate(deepening(30, 100), kEnv);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().which, InterpError::Case::TooDeep);
  std::string where = "y9";
  for (int l = 0; l < 52; ++l) where += ".v";
  EXPECT_EQ(r.error().message(), "references nest too deeply at `" + where + "`: more than 2048 levels");
}

TEST(Adversarial, DeepeningResultsWithinTheBoundResolve) {
  auto r = interpolate(deepening(20, 100), kEnv);
  ASSERT_TRUE(r.has_value()) << message_of(r);
  EXPECT_EQ(depth_of(*r->unchecked_object().find("y0")), 2000u);
  EXPECT_EQ(depth_of(*r->unchecked_object().find("y19")), 100u);
}

// l0 = {a = "${l1}", b = "${l1}"}, l1 = {a = "${l2}", ...}: the result
// doubles at every level.
TEST(Adversarial, DoublingObjectsStopAtTheSizeBound) {
  Map m;
  for (int n = 0; n < 60; ++n) {
    std::string next = ref_to(numbered("l", n + 1));
    m.insert(numbered("l", n), obj({{"a", s(next)}, {"b", s(next)}}));
  }
  m.insert("l60", s("leaf"));
  auto r = interpolate(Value::object(std::move(m)), kEnv);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().which, InterpError::Case::TooLarge);
  EXPECT_EQ(r.error().to_error().kind(), ErrorKind::InterpTooLarge);
  EXPECT_TRUE(r.error().message().starts_with("references expand too much at `l"))
      << r.error().message();
  EXPECT_TRUE(r.error().message().ends_with("`: more than 64 MiB of resolved values"))
      << r.error().message();
}

// s0 = "${s1}${s1}", s1 = "${s2}${s2}", ...: the text doubles at every level.
TEST(Adversarial, DoublingStringsStopAtTheSizeBound) {
  Map m;
  for (int n = 0; n < 60; ++n) {
    std::string next = ref_to(numbered("s", n + 1));
    m.insert(numbered("s", n), s(next + next));
  }
  m.insert("s60", s("0123456789"));
  auto r = interpolate(Value::object(std::move(m)), kEnv);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().which, InterpError::Case::TooLarge);
  EXPECT_TRUE(r.error().message().starts_with("references expand too much at `s")) << r.error().message();
}

// t0 = {n = 0}, t1 = {n = 1, kk...k = "${t0}"}, ...: each table nests every
// earlier one under the same 100-byte key. As JSON that grows with the square
// of the count, as TOML with its cube: every nested table is printed under a
// header holding its whole dotted path.
Value chained_tables(std::size_t count) {
  Map m;
  for (std::size_t n = 0; n < count; ++n) {
    std::vector<std::pair<std::string, Value>> members;
    members.emplace_back("n", i(static_cast<std::int64_t>(n)));
    if (n > 0) members.emplace_back(std::string(100, 'k'), s(ref_to(numbered("t", n - 1))));
    m.insert(numbered("t", n), obj(std::move(members)));
  }
  return Value::object(std::move(m));
}

TEST(Adversarial, ChainedTablesWithinTheBudgetResolve) {
  auto r = interpolate(chained_tables(100), kEnv);
  ASSERT_TRUE(r.has_value()) << message_of(r);
  std::size_t depth = 0;
  for (const Value* t = r->unchecked_object().find("t99"); t != nullptr; t = t->unchecked_object().find(std::string(100, 'k'))) {
    ++depth;
  }
  EXPECT_EQ(depth, 100u);
}

// The place a budget error names, or "" when `message` is not one.
std::string budget_place(const std::string& message) {
  const std::string_view head = "references expand too much at `";
  const std::string_view tail = " MiB of resolved values";
  std::size_t end = message.find("`: more than ");
  if (!message.starts_with(head) || !message.ends_with(tail) || end == std::string::npos) return "";
  return message.substr(head.size(), end - head.size());
}

// `prefix`, a number, then `suffix`.
bool numbered_place(std::string_view place, std::string_view prefix, std::string_view suffix) {
  if (!place.starts_with(prefix) || !place.ends_with(suffix)) return false;
  std::string_view digits = place.substr(prefix.size(), place.size() - prefix.size() - suffix.size());
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// The budget names the string whose reference asked for the values that did
// not fit, not a place inside what was being copied.
TEST(Adversarial, SizeBoundNamesTheReferringString) {
  // 250 chained tables would print 263 MB of TOML.
  auto tables = interpolate(chained_tables(250), kEnv);
  ASSERT_FALSE(tables.has_value());
  std::string member = ".";
  member += std::string(100, 'k');
  EXPECT_TRUE(numbered_place(budget_place(tables.error().message()), "t", member)) << tables.error().message();
  EXPECT_TRUE(tables.error().message().ends_with("`: more than 64 MiB of resolved values"));

  // c0 = c1 = ... = "${big}", a table of 10,000 members copied whole each time.
  std::vector<std::pair<std::string, Value>> members;
  for (std::size_t n = 0; n < 10000; ++n) members.emplace_back(numbered("m", n), s("text"));
  std::vector<std::pair<std::string, Value>> doc;
  doc.emplace_back("big", obj(std::move(members)));
  for (std::size_t n = 0; n < 300; ++n) doc.emplace_back(numbered("c", n), s("${big}"));
  auto copies = interpolate(obj(std::move(doc)), kEnv);
  ASSERT_FALSE(copies.has_value());
  EXPECT_TRUE(numbered_place(budget_place(copies.error().message()), "c", "")) << copies.error().message();
}

// Each group of the report, and a cycle's chain, lists its places within
// kReportLimit and counts the rest on one last line.
TEST(Interpolate, LongReportsStopAtTheBound) {
  // Under a key of 99,996 bytes each path is 100,000 bytes and each line of
  // the unresolved group 100,012 ("\n  --> " path ": `m`").
  std::string key(99996, 'k');
  std::vector<std::pair<std::string, Value>> refs;
  for (int n = 0; n < 100; ++n) refs.emplace_back(numbered(n < 10 ? "a0" : "a", n), s("${m}"));
  auto r = interpolate(obj({{key, obj(std::move(refs))}, {"t", arr({})}, {"n", s("x${t}")}, {"s", s("${}")}}),
                       kEnv);
  ASSERT_FALSE(r.has_value());
  std::string message = r.error().message();
  std::size_t listed = (kReportLimit - std::string_view("unresolved reference").size()) / 100012;
  EXPECT_TRUE(message.starts_with("invalid reference\n  --> s: empty reference `${}`\nunresolved reference\n  --> " +
                                  key + ".a00: `m`\n"));
  std::string tail = key;
  tail += numbered(".a", listed - 1);
  tail += ": `m`\n  ... and ";
  tail += std::to_string(100 - listed);
  tail += " more places\nreference cannot be rendered into a string\n  --> n: `t` is an array";
  EXPECT_TRUE(message.ends_with(tail)) << message.substr(message.size() - 200);
  EXPECT_EQ(r.error().to_error().flags(), kProblemSyntax | kProblemUnresolved | kProblemNotStringifiable);

  // K1 = {K2 = {... K5 = "${K1}"}} with keys an eighth of the bound long: the
  // chain's first three paths take six eighths, the fourth would pass it.
  std::vector<std::string> keys;
  for (char c = '1'; c <= '5'; ++c) keys.emplace_back(kReportLimit / 8, c);
  Value cycle = s(ref_to(keys[0]));
  for (std::size_t k = keys.size(); k-- > 0;) cycle = obj({{keys[k], std::move(cycle)}});
  std::string expected = "reference cycle: `";
  expected += keys[0];
  expected += "` -> `";
  expected += keys[0] + "." + keys[1];
  expected += "` -> `";
  expected += keys[0] + "." + keys[1] + "." + keys[2];
  expected += "`\n  ... and 3 more places";
  EXPECT_EQ(message_of(interpolate(cycle, kEnv)), expected);
}

}  // namespace
}  // namespace plyx::interp
