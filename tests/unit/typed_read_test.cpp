/*
 * Checks reading configuration values as C++ types: a request is built into a document, a path is
 * looked up in it, and the value there is converted to the type asked for or refused with an
 * error. Reads return `std::expected`, so a success compares directly with a plain value, while
 * failures go through `failure` into rows that `check` compares by text, kind and subject. The
 * `TypedRead` tests share one merged document built once for the suite; other tests build small
 * JSON documents with `json_document`. Later parts read durations, date-times held in strings,
 * described structs and places of origin, and the last test runs a small service with its output
 * caught.
 */
#include <plyx/plyx.hpp>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plyx::Document;
using plyx::Error;
using plyx::ErrorKind;

// Reports each variable as unset, so the environment of the machine running the tests cannot
// change a built document.
class NoEnv final : public plyx::Env {
 public:
  std::optional<plyx::EnvValue> lookup(std::string_view) const override { return std::nullopt; }
};

// Several values sit on a boundary used below. `servers` has two elements, so index 2 is the first
// past the end. `ancient` and `far` are valid dates that 64-bit nanoseconds cannot reach, and
// `huge` fits a double but not a float. `far` has no offset, which makes it a local date-time.
constexpr const char* kToml = R"(
[server]
host = "localhost"
port = 8080
timeout = 2.5
debug = false
tags = ["a", "b"]

[[servers]]
name = "alpha"
port = 9001

[[servers]]
name = "beta"
port = 9002

[times]
offset = 1979-05-27T00:32:00.999999-07:00
utc = 1979-05-27T07:32:00Z
local_datetime = 1979-05-27T07:32:00
local_date = 1979-05-27
local_time = 07:32:00.5
ancient = 0001-01-01T00:00:00Z
far = 9999-12-31T23:59:59

[floats]
nan = nan
neg_zero = -0.0
inf = -inf
huge = 1e300
)";

// The merge turns server.port into a string, as a careless override would.
constexpr const char* kJson = R"({
  "server": {"port": "8081", "weights": [1, 2.5, 3]},
  "big": {"u64max": 18446744073709551615, "two63": 9223372036854775808, "i64min": -9223372036854775808,
          "exact": 9007199254740992, "inexact": 9007199254740993, "two24plus1": 16777217},
  "limits": {"db": {"pool": 10, "timeout": null}, "cache": {"pool": 3}},
  "nothing": null
})";

// One TOML layer, one JSON layer and a --set override, merged as a user's
// program would merge them, once for all the tests that read it.
class TypedRead : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite. The JSON layer follows the TOML
  // one, so its string "8081" replaces the integer 8080, and the override adds `server.workers`,
  // whose 70000 is above the 65535 a 16-bit unsigned integer holds.
  static void SetUpTestSuite() {
    plyx::Request request;
    request.layers = {plyx::Source::in_memory("base.toml", kToml), plyx::Source::in_memory("site.json", kJson)};
    // The text is fixed and well formed, so the result is dereferenced without a check.
    request.set.push_back(*plyx::PathLeaf::from_str("server.workers=70000"));
    // The output format is named because the layers mix TOML and JSON.
    request.output.format = plyx::Format::Json;
    // The whole `expected` is kept, not just the document, so that a failed build reaches `SetUp`
    // as an error it can print.
    built = new std::expected<Document, Error>(plyx::build(request, NoEnv()));
  }
  // Clearing the pointer after the delete leaves no dangling one behind if the suite is set up
  // again, as with repeated runs.
  static void TearDownTestSuite() {
    delete built;
    built = nullptr;
  }
  // A fatal failure here keeps the test body from running, so the tests use `doc` without checking
  // it.
  void SetUp() override {
    ASSERT_TRUE(built->has_value()) << built->error().text();
    // The first star reaches the `expected`, the second the document inside it. The pointer only
    // borrows; the static member owns the document.
    doc = &**built;
  }
  // Static because GoogleTest creates a new fixture object for each test, while the document must
  // outlast them all.
  static std::expected<Document, Error>* built;
  const Document* doc = nullptr;
};

std::expected<Document, Error>* TypedRead::built = nullptr;

// The error of a read that must fail.
template <class T>
Error failure(const std::expected<T, Error>& read) {
  // An unexpected success is recorded but does not stop the test. Calling `error()` on it would be
  // undefined, so a substitute error is returned, and its text then fails the comparison in
  // `check` under the row's name.
  EXPECT_FALSE(read.has_value());
  return read.has_value() ? Error("the read succeeded") : read.error();
}

// The error is already made when a row is built, so all reads of a table run before its first
// comparison. `subject` is the path the error is about, and is empty when there is none.
struct FailureRow {
  const char* name;
  Error error;
  ErrorKind kind;
  std::string text;
  std::string subject;
};

// Uses non-fatal checks, so one wrong row does not hide those after it. The trace names the row,
// since every failure would otherwise point at the same three lines.
void check(const std::vector<FailureRow>& rows) {
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.error.text(), row.text);
    EXPECT_EQ(row.error.kind(), row.kind);
    EXPECT_EQ(row.error.subject(), row.subject);
  }
}

// Comparing an `expected` with a plain value is true only when it holds a value equal to it, so a
// failed read fails these lines too.
TEST_F(TypedRead, ScalarsOfTheirOwnKind) {
  EXPECT_EQ(doc->get<std::string>("server.host"), "localhost");
  EXPECT_EQ(doc->get<bool>("server.debug"), false);
  EXPECT_EQ(doc->get<double>("server.timeout"), 2.5);
  // 2.5 has an exact binary form, so the float and the double agree.
  EXPECT_EQ(doc->get<float>("server.timeout"), 2.5F);
  EXPECT_EQ(doc->get<int>("servers[1].port"), 9002);
  EXPECT_EQ(doc->get<std::uint16_t>("servers[0].port"), 9001);
  // The same 70000 is refused for 8-bit and 16-bit types further down.
  EXPECT_EQ(doc->get<long long>("server.workers"), 70000);
  EXPECT_EQ(doc->get<double>("servers[0].port"), 9001.0);  // an integer a double holds exactly

  auto view = doc->get<std::string_view>("servers[1].name");
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(*view, "beta");
  // Equal text would also pass for a copy; the same data pointer shows that the view points into
  // the document, and so must not outlive it.
  EXPECT_EQ(view->data(), doc->find("servers[1].name")->unchecked_string().data()) << "a view borrows";

  // Asking for a `Value` takes the subtree as it is, with no conversion.
  auto copy = doc->get<plyx::Value>("servers");
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, *doc->find("servers"));
}

// Kinds are not converted into one another: the string "8081" is not an integer, and neither is
// 2.5 or -0.0. The exceptions lie elsewhere, an integer read as a floating type and a string read
// as a date-time or a duration.
TEST_F(TypedRead, AReadOfTheWrongKindNamesThePathAndBothKinds) {
  // The subject is the place where the read stopped, which need not be the path asked for.
  // `server.host.name` fails at `server.host`, because that is the string which cannot be entered.
  // A container read names the first bad element or member, so `weights` read as strings fails at
  // `[0]` and `servers` read as maps of integers fails at `[0].name`. A read from a bare value has
  // no path to start from, so the message leaves it out or begins at the index.
  check({
      {"a merged string is not an integer", failure(doc->get<int>("server.port")), ErrorKind::WrongKind,
       "expected an integer at `server.port`, found a string", "server.port"},
      {"a float is not rounded", failure(doc->get<std::int64_t>("server.timeout")), ErrorKind::WrongKind,
       "expected an integer at `server.timeout`, found a float", "server.timeout"},
      {"-0.0 is not the integer 0", failure(doc->get<int>("floats.neg_zero")), ErrorKind::WrongKind,
       "expected an integer at `floats.neg_zero`, found a float", "floats.neg_zero"},
      {"a string is not a number", failure(doc->get<double>("server.port")), ErrorKind::WrongKind,
       "expected a number at `server.port`, found a string", "server.port"},
      {"an integer is not a string", failure(doc->get<std::string>("servers[0].port")), ErrorKind::WrongKind,
       "expected a string at `servers[0].port`, found an integer", "servers[0].port"},
      {"a datetime is not a string", failure(doc->get<std::string_view>("times.local_date")), ErrorKind::WrongKind,
       "expected a string at `times.local_date`, found a datetime", "times.local_date"},
      {"a string that holds no date-time", failure(doc->get<plyx::Datetime>("server.host")), ErrorKind::BadDatetime,
       "string `localhost` at `server.host` is not a date-time (RFC 3339, as 2026-12-01T09:30:00Z)", "server.host"},
      {"an integer is not a datetime", failure(doc->get<plyx::Datetime>("servers[0].port")), ErrorKind::WrongKind,
       "expected a datetime at `servers[0].port`, found an integer", "servers[0].port"},
      {"null is not a bool", failure(doc->get<bool>("nothing")), ErrorKind::WrongKind,
       "expected a bool at `nothing`, found null", "nothing"},
      {"an object is not an array", failure(doc->get<std::vector<int>>("server")), ErrorKind::WrongKind,
       "expected an array at `server`, found an object", "server"},
      {"an array is not an object", failure(doc->get<std::map<std::string, int>>("servers")), ErrorKind::WrongKind,
       "expected an object at `servers`, found an array", "servers"},
      {"a path through a scalar", failure(doc->get<int>("server.host.name")), ErrorKind::WrongKind,
       "expected an object at `server.host`, found a string", "server.host"},
      {"an index into an object", failure(doc->get<int>("server[0]")), ErrorKind::WrongKind,
       "expected an array at `server`, found an object", "server"},
      {"an element names its index", failure(doc->get<std::vector<std::string>>("server.weights")),
       ErrorKind::WrongKind, "expected a string at `server.weights[0]`, found an integer", "server.weights[0]"},
      {"a member inside an element", failure(doc->get<std::vector<std::map<std::string, int>>>("servers")),
       ErrorKind::WrongKind, "expected an integer at `servers[0].name`, found a string", "servers[0].name"},
      {"a fallback does not cover a wrong kind", failure(doc->get_or<int>("server.port", 80)), ErrorKind::WrongKind,
       "expected an integer at `server.port`, found a string", "server.port"},
      {"nor does an optional", failure(doc->get<std::optional<int>>("server.port")), ErrorKind::WrongKind,
       "expected an integer at `server.port`, found a string", "server.port"},
      {"a value itself has no path", failure(plyx::Value::string("x").get<bool>()), ErrorKind::WrongKind,
       "expected a bool, found a string", ""},
      {"nor does a path into a scalar root", failure(plyx::Value::integer(1).get<int>("a")), ErrorKind::WrongKind,
       "expected an object, found an integer", ""},
      {"an element of a value without a path",
       failure(plyx::Value::array({plyx::Value::integer(1), plyx::Value::null()}).get<std::vector<int>>()),
       ErrorKind::WrongKind, "expected an integer at `[1]`, found null", "[1]"},
  });
}

// These values have the right kind but no exact form in the type, which is a separate error kind.
// The two inexact integers are the first each type cannot hold: 9007199254740993 is 2^53 + 1 for a
// double, and 16777217 is 2^24 + 1 for a float. A map read meets `u64max` first among the members
// of `big`, and so names that one.
TEST_F(TypedRead, NumbersOutsideTheTypeAreOutOfRange) {
  check({
      {"unsigned 16 bits", failure(doc->get<std::uint16_t>("server.workers")), ErrorKind::OutOfRange,
       "integer 70000 at `server.workers` does not fit in a 16-bit unsigned integer", "server.workers"},
      {"signed 8 bits", failure(doc->get<std::int8_t>("server.workers")), ErrorKind::OutOfRange,
       "integer 70000 at `server.workers` does not fit in an 8-bit signed integer", "server.workers"},
      {"negative into unsigned", failure(doc->get<unsigned>("big.i64min")), ErrorKind::OutOfRange,
       "integer -9223372036854775808 at `big.i64min` does not fit in a 32-bit unsigned integer", "big.i64min"},
      {"above int64", failure(doc->get<std::int64_t>("big.u64max")), ErrorKind::OutOfRange,
       "integer 18446744073709551615 at `big.u64max` does not fit in a 64-bit signed integer", "big.u64max"},
      {"an integer a double only approximates", failure(doc->get<double>("big.inexact")), ErrorKind::OutOfRange,
       "integer 9007199254740993 at `big.inexact` does not fit exactly in a double", "big.inexact"},
      {"the largest uint64 rounds up to 2^64", failure(doc->get<double>("big.u64max")), ErrorKind::OutOfRange,
       "integer 18446744073709551615 at `big.u64max` does not fit exactly in a double", "big.u64max"},
      {"an integer a float only approximates", failure(doc->get<float>("big.two24plus1")), ErrorKind::OutOfRange,
       "integer 16777217 at `big.two24plus1` does not fit exactly in a float", "big.two24plus1"},
      {"a double beyond float", failure(doc->get<float>("floats.huge")), ErrorKind::OutOfRange,
       "float 1e+300 at `floats.huge` does not fit in a float", "floats.huge"},
      {"a member", failure(doc->get<std::map<std::string, std::int32_t>>("big")), ErrorKind::OutOfRange,
       "integer 18446744073709551615 at `big.u64max` does not fit in a 32-bit signed integer", "big.u64max"},
  });
}

// Puts values on both sides of the limits of signed and unsigned types, from 8 to 64 bits, reading
// from bare values with no document involved.
TEST(TypedReadValue, IntegerRangesHoldExactlyAtTheirEdges) {
  using plyx::Value;
  struct Row {
    const char* type;
    Value value;
    bool fits;
    std::function<bool(const Value&)> reads;
  };
  // Builds a predicate that reads the type of its argument and wants that same value back. The
  // type is deduced, so passing `L8::min()` makes it an `int8_t` read.
  auto as = []<class T>(T expected) {
    return [expected](const Value& v) { return v.get<T>() == expected; };
  };
  // The argument is there only to name the type; its value is ignored. Any error satisfies the
  // predicate, as kinds and texts are compared in the test above.
  auto fails = []<class T>(T) { return [](const Value& v) { return !v.get<T>().has_value(); }; };
  using L8 = std::numeric_limits<std::int8_t>;
  using LU8 = std::numeric_limits<std::uint8_t>;
  using L16 = std::numeric_limits<std::int16_t>;
  using LU32 = std::numeric_limits<std::uint32_t>;
  using L32 = std::numeric_limits<std::int32_t>;
  using L64 = std::numeric_limits<std::int64_t>;
  using LU64 = std::numeric_limits<std::uint64_t>;
  // The 8-bit and 16-bit sums are computed as `int`, so `L8::min() - 1` is -129 and does not wrap.
  // The 32-bit limits must be widened to 64 bits before adding 1: the signed sum would overflow
  // and the unsigned one would wrap to 0, which fits. 2^63 is one above the largest `int64_t`, so
  // it has to be made with `uinteger`.
  const Row rows[] = {
      {"int8 min", Value::integer(L8::min()), true, as(L8::min())},
      {"int8 max", Value::integer(L8::max()), true, as(L8::max())},
      {"int8 below", Value::integer(L8::min() - 1), false, fails(std::int8_t{})},
      {"int8 above", Value::integer(L8::max() + 1), false, fails(std::int8_t{})},
      {"uint8 max", Value::integer(LU8::max()), true, as(LU8::max())},
      {"uint8 above", Value::integer(LU8::max() + 1), false, fails(std::uint8_t{})},
      {"uint8 -1", Value::integer(-1), false, fails(std::uint8_t{})},
      {"int16 min", Value::integer(L16::min()), true, as(L16::min())},
      {"int16 below", Value::integer(L16::min() - 1), false, fails(std::int16_t{})},
      {"int32 min", Value::integer(L32::min()), true, as(L32::min())},
      {"int32 above", Value::integer(std::int64_t{L32::max()} + 1), false, fails(std::int32_t{})},
      {"uint32 max", Value::integer(LU32::max()), true, as(LU32::max())},
      {"uint32 above", Value::integer(std::int64_t{LU32::max()} + 1), false, fails(std::uint32_t{})},
      {"int64 min", Value::integer(L64::min()), true, as(L64::min())},
      {"int64 max", Value::integer(L64::max()), true, as(L64::max())},
      {"int64 from the least uint", Value::uinteger(std::uint64_t{1} << 63), false, fails(std::int64_t{})},
      {"uint64 from int64 max", Value::integer(L64::max()), true, as(static_cast<std::uint64_t>(L64::max()))},
      {"uint64 max", Value::uinteger(LU64::max()), true, as(LU64::max())},
      {"uint64 from int64 min", Value::integer(L64::min()), false, fails(std::uint64_t{})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_TRUE(row.reads(row.value));
  }
}

// Size alone does not decide whether an integer reads as a floating type. 2^63 and 2^53 each need
// a single significant bit, so they are exact even though both are far above the 2^24 up to which
// a float holds every integer.
TEST_F(TypedRead, BigIntegersAndSpecialFloats) {
  EXPECT_EQ(doc->get<std::uint64_t>("big.u64max"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(doc->get<std::int64_t>("big.i64min"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(doc->get<double>("big.two63"), 0x1p63) << "2^63 is above int64 yet exactly a double";
  EXPECT_EQ(doc->get<double>("big.exact"), 0x1p53);
  EXPECT_EQ(doc->get<float>("big.exact"), 0x1p53F) << "a power of two is exact in a float too";
  EXPECT_EQ(doc->get<double>("big.i64min"), -0x1p63);

  auto zero = doc->get<double>("floats.neg_zero");
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(*zero, 0.0);
  // -0.0 compares equal to 0.0, so the line above cannot see the sign; the sign bit can. The float
  // read is checked as well, because narrowing must keep it.
  EXPECT_TRUE(std::signbit(*zero));
  auto zero_f = doc->get<float>("floats.neg_zero");
  ASSERT_TRUE(zero_f.has_value());
  EXPECT_TRUE(std::signbit(*zero_f));

  auto nan = doc->get<double>("floats.nan");
  ASSERT_TRUE(nan.has_value());
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(*nan));
  auto nan_f = doc->get<float>("floats.nan");
  ASSERT_TRUE(nan_f.has_value());
  EXPECT_TRUE(std::isnan(*nan_f));
  EXPECT_EQ(doc->get<float>("floats.inf"), -std::numeric_limits<float>::infinity()) << "infinity is not out of range";
}

// When a key is absent the whole requested path is named, even if an earlier part is what is
// missing: `nope.deeper`, not `nope`. This differs from a path through a scalar, which is a wrong
// kind and names the scalar.
TEST_F(TypedRead, NothingAtThePath) {
  check({
      {"a missing key", failure(doc->get<int>("server.missing")), ErrorKind::NotFound,
       "no value at `server.missing`", "server.missing"},
      {"the whole path is named", failure(doc->get<int>("nope.deeper")), ErrorKind::NotFound,
       "no value at `nope.deeper`", "nope.deeper"},
      {"an index past the end", failure(doc->get<int>("servers[2].port")), ErrorKind::NotFound,
       "no value at `servers[2].port`", "servers[2].port"},
      {"a container", failure(doc->get<std::vector<int>>("ports")), ErrorKind::NotFound, "no value at `ports`",
       "ports"},
  });

  // `get_or` also returns an `expected`. The fallback replaces absence, so 7 appears for
  // `server.missing`, while `servers[0].port` still gives the 9001 that is there.
  EXPECT_EQ(doc->get_or<int>("server.missing", 7), 7);
  EXPECT_EQ(doc->get_or<int>("servers[0].port", 7), 9001) << "a fallback only stands in for nothing";
  EXPECT_EQ(doc->get_or<std::string>("nope.deeper", "x"), "x");
  EXPECT_EQ(doc->get_or<std::vector<std::string>>("cluster.peers", {}), std::vector<std::string>{});

  // `value()` takes the optional out of the `expected`, so `nullopt` here is a successful read
  // that met nothing or a null, not an error.
  EXPECT_EQ(doc->get<std::optional<int>>("server.missing").value(), std::nullopt);
  EXPECT_EQ(doc->get<std::optional<int>>("nothing").value(), std::nullopt) << "null";
  EXPECT_EQ(doc->get<std::optional<int>>("servers[0].port").value(), 9001);
  EXPECT_EQ(plyx::Value::null().get<std::optional<bool>>().value(), std::nullopt);
}

// The path is checked in full, not just as far as the lookup gets. `nope.` is malformed although
// `nope` does not exist, and `server.host[x]` although `host` is a string that has no elements.
// Neither a fallback nor an optional hides this error, since a mistyped path would otherwise look
// like a missing value.
TEST_F(TypedRead, AMalformedPathIsAnErrorEvenWhereNothingIs) {
  check({
      {"an empty segment", failure(doc->get<int>("server..port")), ErrorKind::PathSyntax,
       "empty segment in path `server..port`", "server..port"},
      {"after a missing key", failure(doc->get<int>("nope.")), ErrorKind::PathSyntax, "empty segment in path `nope.`",
       "nope."},
      {"after a scalar", failure(doc->get<int>("server.host[x]")), ErrorKind::PathSyntax,
       "malformed index in path `server.host[x]`", "server.host[x]"},
      {"with a fallback", failure(doc->get_or<int>("a[1", 1)), ErrorKind::PathSyntax, "malformed index in path `a[1`",
       "a[1"},
      {"as an optional", failure(doc->get<std::optional<int>>("")), ErrorKind::PathSyntax, "empty path", ""},
  });
}

// `find` gives no reason for a miss: a missing key, an index past the end, a step into the wrong
// kind and a malformed path all come back as a null pointer. Code that has to tell them apart uses
// `get`.
TEST_F(TypedRead, FindGivesTheValueOrNothing) {
  struct Row {
    const char* path;
    const plyx::Value* expected;
  };
  const plyx::Value& root = doc->root();
  // Reached by hand through the containers, so the expected address does not depend on the path
  // lookup under test.
  const plyx::Value* beta = &root.unchecked_object().find("servers")->unchecked_array()[1];
  const Row rows[] = {
      {"servers[1]", beta},
      {"servers[1].name", beta->unchecked_object().find("name")},
      {"server.missing", nullptr},
      {"servers[9]", nullptr},
      {"server.host.name", nullptr},
      {"server[0]", nullptr},
      {"servers[1]..name", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Pointers are compared, not contents, so the lookup must return the node inside the document.
    // The document and its root value have to give the same one.
    EXPECT_EQ(doc->find(row.path), row.expected);
    EXPECT_EQ(root.find(row.path), row.expected);
  }
}

// Element conversions follow the scalar rules: `[1, 2.5, 3]` reads as doubles because 1 and 3 are
// exact in a double. The parentheses around the expected containers keep the commas in their
// braces from splitting the macro's arguments.
TEST_F(TypedRead, NestedContainers) {
  EXPECT_EQ(doc->get<std::vector<std::string>>("server.tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(doc->get<std::vector<double>>("server.weights"), (std::vector<double>{1, 2.5, 3}));

  using Pools = std::map<std::string, std::optional<int>>;
  // A null member stays in the map with an empty optional; it is not dropped.
  EXPECT_EQ(doc->get<Pools>("limits.db"), (Pools{{"pool", 10}, {"timeout", std::nullopt}}));

  // The object's order, db before cache, where a std::map sorts cache first.
  using Ordered = std::vector<std::pair<std::string, Pools>>;
  // A vector of pairs is the type to ask for when member order matters.
  EXPECT_EQ(doc->get<Ordered>("limits"),
            (Ordered{{"db", {{"pool", 10}, {"timeout", std::nullopt}}}, {"cache", {{"pool", 3}}}}));

  // With `Value` as the member type the first conversion can leave mixed kinds alone, and each
  // member is read as its own type afterwards.
  auto servers = doc->get<std::vector<std::map<std::string, plyx::Value>>>("servers");
  ASSERT_TRUE(servers.has_value());
  ASSERT_EQ(servers->size(), 2u);
  EXPECT_EQ((*servers)[1].at("name").get<std::string>(), "beta");
}

// A date-time has optional date, time and offset parts, and which of them are present decides
// which conversions work: `utc()` needs an offset, and `local()` needs a date and a time without
// one.
TEST_F(TypedRead, DatetimesOfEveryShape) {
  using std::chrono::May;
  using std::chrono::local_days;
  using std::chrono::sys_days;
  const plyx::Date may27{1979, 5, 27};
  const auto day = std::chrono::year{1979} / May / 27;

  auto offset = doc->get<plyx::Datetime>("times.offset");
  ASSERT_TRUE(offset.has_value()) << offset.error().text();
  EXPECT_EQ(offset->date, may27);
  // The fraction is stored in nanoseconds, so .999999 becomes 999,999,000.
  EXPECT_EQ(offset->time, (plyx::Time{0, 32, 0, 999'999'000}));
  // The offset is a signed count of minutes: -07:00 is -420.
  EXPECT_EQ(offset->offset, std::chrono::minutes{-7 * 60});
  // UTC is the written time minus the offset, so 00:32 at -07:00 is 07:32 on the same day.
  EXPECT_EQ(offset->utc(), sys_days{day} + 7h + 32min + 999'999us);
  // `local()` refuses instead of silently dropping the offset.
  EXPECT_EQ(failure(offset->local()).text(),
            "1979-05-27T00:32:00.999999-07:00 is an offset date-time, not a local date-time");

  auto utc = doc->get<plyx::Datetime>("times.utc");
  ASSERT_TRUE(utc.has_value());
  // `Z` is an offset of zero, which is not the same as having none.
  EXPECT_EQ(utc->offset, std::chrono::minutes{0});
  EXPECT_EQ(utc->utc(), sys_days{day} + 7h + 32min);

  auto local = doc->get<plyx::Datetime>("times.local_datetime");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->offset, std::nullopt);
  EXPECT_EQ(local->local(), local_days{day} + 7h + 32min);
  // With no offset there is no way to tell which instant is meant, so `utc()` fails and does not
  // assume zero.
  Error no_offset = failure(local->utc());
  EXPECT_EQ(no_offset.kind(), ErrorKind::WrongKind);
  EXPECT_EQ(no_offset.text(), "1979-05-27T07:32:00 is a local date-time, not an offset date-time");

  auto date = doc->get<plyx::Datetime>("times.local_date");
  ASSERT_TRUE(date.has_value());
  // A bare date has no time at all, not midnight, and for that reason neither conversion accepts
  // it.
  EXPECT_EQ(date->time, std::nullopt);
  ASSERT_EQ(date->date, may27);
  // The first `date` is the result of the read and the second its optional date part, which the
  // `ASSERT_EQ` above has shown to be present.
  EXPECT_EQ(date->date->ymd(), day);
  EXPECT_EQ(date->date->days(), sys_days{day});
  EXPECT_EQ(failure(date->local()).text(), "1979-05-27 is a local date, not a local date-time");
  EXPECT_EQ(failure(date->utc()).kind(), ErrorKind::WrongKind);

  auto time = doc->get<plyx::Datetime>("times.local_time");
  ASSERT_TRUE(time.has_value());
  // The reverse of the bare date: the time is there, the date is not, and .5 of a second counts as
  // 500ms.
  EXPECT_EQ(time->date, std::nullopt);
  ASSERT_TRUE(time->time.has_value());
  EXPECT_EQ(time->time->since_midnight(), 7h + 32min + 500ms);
  EXPECT_EQ(time->time->time_of_day().minutes(), 32min);
  EXPECT_EQ(failure(time->local()).text(), "07:32:00.5 is a local time, not a local date-time");
}

// Reading the text succeeds for any valid date. The range matters only when `utc()` or `local()`
// turns it into a 64-bit count of nanoseconds.
TEST_F(TypedRead, DatetimesBeyondNanosecondsSay) {
  auto ancient = doc->get<plyx::Datetime>("times.ancient");
  ASSERT_TRUE(ancient.has_value());
  Error too_early = failure(ancient->utc());
  EXPECT_EQ(too_early.kind(), ErrorKind::OutOfRange);
  EXPECT_EQ(too_early.text(),
            "0001-01-01T00:00:00Z is outside what 64-bit nanoseconds since 1970 can count (1677-09-21 to 2262-04-11)");
  // `days()` counts whole days, so year 1 is well within its reach.
  EXPECT_EQ(ancient->date->days(), std::chrono::sys_days{std::chrono::year{1} / 1 / 1}) << "the date still converts";

  // This one has no offset, so it goes through `local()`, which has the same limits.
  auto far = doc->get<plyx::Datetime>("times.far");
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(failure(far->local()).kind(), ErrorKind::OutOfRange);

  // Just inside and just outside the range, by the offset alone.
  auto edge = plyx::Datetime::parse("2262-04-11T23:47:16.854775807Z");
  ASSERT_TRUE(edge.has_value());
  auto last = edge->utc();
  ASSERT_TRUE(last.has_value()) << last.error().text();
  // The written instant is 9223372036.854775807 seconds after 1970, exactly the largest 64-bit
  // count.
  EXPECT_EQ(last->time_since_epoch().count(), std::numeric_limits<std::int64_t>::max());
  // The clock reading is the same, but an offset of -00:01 puts the instant one minute later in
  // UTC, past the last one that can be counted.
  auto past_edge = plyx::Datetime::parse("2262-04-11T23:47:16.854775807-00:01");
  ASSERT_TRUE(past_edge.has_value());
  EXPECT_EQ(failure(past_edge->utc()).kind(), ErrorKind::OutOfRange);
}

// A space may stand between date and time in place of the `T`, and +05:30 gives 5 * 60 + 30 = 330
// minutes.
TEST(TypedReadValue, DatetimeTextIsParsedOrRefused) {
  auto spaced = plyx::Datetime::parse("1979-05-27 07:32:00+05:30");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->offset, std::chrono::minutes{330});

  // The shape is right but February has no 30th day, so the calendar is checked as well as the
  // format.
  Error bad = failure(plyx::Datetime::parse("1979-02-30"));
  EXPECT_EQ(bad.kind(), ErrorKind::BadDatetime);
  EXPECT_EQ(bad.text(), "`1979-02-30` is not a TOML date-time");

  plyx::Map members;
  // A date-time value made by hand can hold any text. The mistake shows when it is read as a
  // `Datetime`, and the message then names the path.
  members.insert("when", plyx::Value::datetime("soon"));
  Error hand_made = failure(plyx::Value::object(std::move(members)).get<plyx::Datetime>("when"));
  EXPECT_EQ(hand_made.kind(), ErrorKind::BadDatetime);
  EXPECT_EQ(hand_made.text(), "`soon` at `when` is not a TOML date-time");
}

// ---- durations, date-times from strings, structs, places ----

// A document of one JSON text, built with origins when asked.
std::expected<Document, Error> json_document(const char* text, bool origins = false,
                                             std::vector<std::string> set = {}, const plyx::Env& env = NoEnv(),
                                             std::optional<std::string> env_prefix = std::nullopt) {
  // The layer's name, `app.json`, is what errors print as the place when origins are tracked.
  plyx::Request request;
  request.layers = {plyx::Source::in_memory("app.json", text)};
  // Each override must be well formed, because the parse result is dereferenced unchecked.
  for (const std::string& s : set) request.set.push_back(*plyx::PathLeaf::from_str(s));
  request.track_origins = origins;
  request.env_prefix = std::move(env_prefix);
  // `env` may refer to the default temporary, which lives until the caller's full expression ends
  // and so covers the build.
  return plyx::build(request, env);
}

// A duration is written as a number of seconds or as text in which each number has a unit. The
// parts add up, so `1d2h3m4s5ms6us7ns` is 26 hours, 3 minutes and the rest, and a leading minus
// applies to the result.
TEST(TypedReadDuration, NumbersOfSecondsAndTextsWithUnits) {
  auto doc = json_document(R"({"d": {
    "ms": "250ms", "s": "5s", "mixed": "1h30m", "all": "1d2h3m4s5ms6us7ns", "frac": "2.5s", "neg": "-1m",
    "int": 90, "float": 0.1, "zero": "0s", "small": "1.000000001s"}})");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  using namespace std::chrono;
  EXPECT_EQ(doc->get<milliseconds>("d.ms"), 250ms);
  EXPECT_EQ(doc->get<seconds>("d.s"), 5s);
  // 1h30m converts to minutes because it is a whole number of them.
  EXPECT_EQ(doc->get<minutes>("d.mixed"), 90min);
  EXPECT_EQ(doc->get<nanoseconds>("d.all"), 26h + 3min + 4s + 5ms + 6us + 7ns);
  EXPECT_EQ(doc->get<milliseconds>("d.frac"), 2500ms);
  EXPECT_EQ(doc->get<seconds>("d.neg"), -60s);
  EXPECT_EQ(doc->get<seconds>("d.int"), 90s);
  EXPECT_EQ(doc->get<milliseconds>("d.float"), 100ms) << "0.1 is read as its decimal text";
  EXPECT_EQ(doc->get<nanoseconds>("d.zero"), 0ns);
  // Nine decimals of a second are the finest step accepted, one nanosecond; the next test refuses
  // ten.
  EXPECT_EQ(doc->get<nanoseconds>("d.small"), 1'000'000'001ns);
  // A floating count can hold a fraction, so 2.5s reads as 2.5 seconds, where an integer count of
  // seconds would refuse it.
  auto floating = doc->get<duration<double>>("d.frac");
  ASSERT_TRUE(floating.has_value());
  EXPECT_EQ(floating->count(), 2.5);
  using TenthsOfMs = duration<double, std::milli>;
  // The unit of this type is the millisecond, so 0.1 seconds is a count of 100.
  EXPECT_EQ(doc->get<TenthsOfMs>("d.float")->count(), 100.0);
  EXPECT_EQ(doc->get_or<seconds>("d.absent", 7s), 7s);
  EXPECT_EQ(doc->get<std::optional<seconds>>("d.absent").value(), std::nullopt);
}

// Two kinds of failure are kept apart: text that is no duration at all, and a duration that is
// valid but cannot be held by the type asked for.
TEST(TypedReadDuration, WhatIsNoneOrDoesNotFit) {
  auto doc = json_document(R"({"d": {
    "spaced": "5 s", "bare": "5", "unit": "5sec", "empty": "", "sign": "-", "dot": "1.s", "ten": "1.0000000001s",
    "frac": "1500ms", "big": "300000d", "flag": true, "huge": 1e300, "neg": "-1s", "byte": "300s"}})");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  using namespace std::chrono;
  const std::string help =
      " is not a duration: write a number of seconds, or numbers each with a unit (ns, us, ms, s, m, h, d), as "
      "250ms, 5s or 1h30m";
  std::vector<FailureRow> rows;
  // In order: a space before the unit, no unit, an unknown unit, no text, a sign without a number,
  // a point without digits after it, and ten decimals.
  for (const char* bad : {"spaced", "bare", "unit", "empty", "sign", "dot", "ten"}) {
    std::string path = std::string("d.") + bad;
    // The text is taken from the document, so the expected message quotes the very characters that
    // were read.
    std::string text(doc->find(path)->unchecked_string());
    rows.push_back({bad, failure(doc->get<nanoseconds>(path)), ErrorKind::BadDuration,
                    "`" + text + "` at `" + path + "`" + help, path});
  }
  using Byte = duration<std::uint8_t>;
  // 1e300 written without an exponent has 301 digits, so 400 characters are enough. `to_chars`
  // writes no terminating zero, and the string is therefore built from the end pointer it returns.
  char digits[400];
  std::string huge(digits, std::to_chars(digits, digits + sizeof digits, 1e300, std::chars_format::fixed).ptr);
  // Messages repeat the duration as written, not as converted. 300000 days are 25,920,000,000
  // seconds, or about 2.6e19 nanoseconds, above the 9.2e18 a signed 64-bit count holds. In the
  // 8-bit rows 300 exceeds 255, and -1 has no unsigned form.
  rows.insert(rows.end(), {
      {"not whole", failure(doc->get<seconds>("d.frac")), ErrorKind::OutOfRange,
       "duration 1500ms at `d.frac` is not a whole number of seconds", "d.frac"},
      {"beyond 64-bit nanoseconds", failure(doc->get<nanoseconds>("d.big")), ErrorKind::OutOfRange,
       "duration 300000d at `d.big` does not fit in a 64-bit signed count of nanoseconds", "d.big"},
      {"negative into unsigned", failure(doc->get<Byte>("d.neg")), ErrorKind::OutOfRange,
       "duration -1s at `d.neg` does not fit in an 8-bit unsigned count of seconds", "d.neg"},
      {"beyond 8 bits", failure(doc->get<Byte>("d.byte")), ErrorKind::OutOfRange,
       "duration 300s at `d.byte` does not fit in an 8-bit unsigned count of seconds", "d.byte"},
      {"a huge float", failure(doc->get<seconds>("d.huge")), ErrorKind::OutOfRange,
       "duration " + huge + "s at `d.huge` is too large, or finer than nine decimals", "d.huge"},
      {"a bool", failure(doc->get<seconds>("d.flag")), ErrorKind::WrongKind,
       "expected a duration at `d.flag`, found a bool", "d.flag"},
  });
  check(rows);
  // The text that overflowed as nanoseconds is fine as a floating count of seconds, so the limit
  // belongs to the target type and not to the duration.
  EXPECT_EQ(doc->get<duration<float>>("d.big")->count(), 300000.0F * 86400.0F);
}

// Takes the text from a variable, an override and a JSON string. JSON has no date-time kind of its
// own, so without this a date-time could not be read from that format.
TEST(TypedReadDatetime, AStringHoldingOneReadsAsOne) {
  plyx::MapEnv env;
  env.set("APP_STARTED", "2026-12-01T09:30:00Z");
  auto doc = json_document(R"({"local": "2026-12-01"})", false, {"at=1979-05-27T07:32:00-07:00"}, env, "APP_");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  // `APP_STARTED` arrives at the path `started`: the prefix is removed and the rest put in lower
  // case.
  auto started = doc->get<plyx::Datetime>("started");
  ASSERT_TRUE(started.has_value()) << started.error().text();
  EXPECT_EQ(started->utc().value().time_since_epoch(),
            (std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + 9h + 30min).time_since_epoch());
  // 7 hours behind UTC are -420 minutes.
  EXPECT_EQ(doc->get<plyx::Datetime>("at")->offset, std::chrono::minutes{-420});
  EXPECT_EQ(doc->get<plyx::Datetime>("local")->date, (plyx::Date{2026, 12, 1}));
}

// A service's settings, described once.
namespace svc {

// `burst` may be missing from the document because it is optional.
struct Limits {
  int max = 0;
  std::optional<int> burst;
};
// Registers the listed members under their own names, so renaming a member also renames the key it
// is read from.
PLYX_FIELDS(Limits, max, burst)

struct Route {
  std::string target;
  // This initial value is what a route without a `timeout` ends up with, through `keep_defaults`
  // below.
  std::chrono::milliseconds timeout{1000};
};
// `keep_defaults` covers the whole list: a key missing from the document leaves its member as the
// struct initialised it. The parameter has no name because only its type matters, to select the
// overload for `Route`.
inline auto plyx_fields(const Route*) { return PLYX_FIELD_LIST(Route, target, timeout).keep_defaults(); }

// The initial port of 80 takes effect because the field list marks `port` as defaulted; a default
// member initialiser by itself does not make a field optional.
struct Service {
  std::string name;
  std::uint16_t port = 80;
  Limits limits;
  std::vector<std::string> tags;
  std::map<std::string, Route> routes;
  std::optional<plyx::Datetime> started;
};
// Defaults are granted field by field here. `name` and `limits` have no mark and so are required,
// while `started` may be absent through its optional type. Refusing unknown keys catches
// misspellings such as `prot`, which would otherwise leave the port at 80 without a word.
inline auto plyx_fields(const Service*) {
  return plyx::fields(plyx::field("name", &Service::name), plyx::field("port", &Service::port).defaulted(),
                      plyx::field("limits", &Service::limits), plyx::field("tags", &Service::tags).defaulted(),
                      plyx::field("routes", &Service::routes).defaulted(),
                      plyx::field("started", &Service::started))
      .refuse_unknown_keys();
}

}  // namespace svc

// Follows one read through each level: an array into a vector, its objects into structs, and a
// member object into a map of further structs. The first service leaves out `port` and `started`,
// the second `burst`, `tags` and `routes`, so defaulted and optional fields are both exercised.
TEST(TypedReadStruct, FillsNestedStructsVectorsAndMaps) {
  auto doc = json_document(R"({"services": [
    {"name": "web", "limits": {"max": 5, "burst": 9}, "tags": ["a"],
     "routes": {"api.v1": {"target": "http://a", "timeout": "250ms"}, "home": {"target": "/"}}},
    {"name": "worker", "port": 9090, "limits": {"max": 1}, "started": "2026-12-01T09:30:00Z"}
  ]})");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  auto services = doc->get<std::vector<svc::Service>>("services");
  ASSERT_TRUE(services.has_value()) << services.error().text();
  ASSERT_EQ(services->size(), 2u);
  const svc::Service& web = (*services)[0];
  EXPECT_EQ(web.name, "web");
  EXPECT_EQ(web.port, 80) << "defaulted";
  EXPECT_EQ(web.limits.max, 5);
  EXPECT_EQ(web.limits.burst, 9);
  EXPECT_EQ(web.tags, std::vector<std::string>{"a"});
  // `api.v1` is a single map key here; its dot does not split it, because it comes from the
  // document and not from a path.
  EXPECT_EQ(web.routes.at("api.v1").timeout, std::chrono::milliseconds(250));
  EXPECT_EQ(web.routes.at("home").timeout, std::chrono::milliseconds(1000)) << "kept its default";
  EXPECT_EQ(web.started, std::nullopt);
  const svc::Service& worker = (*services)[1];
  EXPECT_EQ(worker.port, 9090);
  EXPECT_EQ(worker.limits.burst, std::nullopt);
  EXPECT_TRUE(worker.routes.empty());
  ASSERT_TRUE(worker.started.has_value());
  EXPECT_EQ(worker.started->date, (plyx::Date{2026, 12, 1}));

  // A struct can also be read from one array element by index, without reading its neighbours.
  auto one = doc->get<svc::Service>("services[1]");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->name, "worker");
  auto by_name = doc->get<std::map<std::string, svc::Route>>(R"(services[0].routes)");
  ASSERT_TRUE(by_name.has_value());
  EXPECT_EQ(by_name->at("api.v1").target, "http://a");
  // The fallback for a missing struct is used whole, so `max` is 3.
  auto fallback = doc->get_or<svc::Limits>("absent", svc::Limits{3, 4});
  EXPECT_EQ(fallback->max, 3);
}

// Each failing object breaks one rule and is otherwise complete, so the error is certain to come
// from the field in question.
TEST(TypedReadStruct, EveryErrorNamesTheFieldsWholePath) {
  auto doc = json_document(R"({
    "missing": {"limits": {"max": 1}},
    "deep": {"name": "a", "limits": {"max": "many"}},
    "route": {"name": "a", "limits": {"max": 1}, "routes": {"api.v1": {"timeout": "soon"}}},
    "unknown": {"name": "a", "limits": {"max": 1}, "prot": 1},
    "loose": {"max": 1, "extra": true},
    "scalar": 5
  })");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  // The path grows as the read goes down, from the requested one through each field, map key or
  // index. A key containing a dot is printed quoted in brackets, as `routes["api.v1"]`, since
  // `routes.api.v1` would name something else. An unknown key is reported by its own path, not by
  // that of the struct that refused it.
  check({
      {"a required field", failure(doc->get<svc::Service>("missing")), ErrorKind::NotFound,
       "no value at `missing.name`", "missing.name"},
      {"a nested field", failure(doc->get<svc::Service>("deep")), ErrorKind::WrongKind,
       "expected an integer at `deep.limits.max`, found a string", "deep.limits.max"},
      {"through a map of structs", failure(doc->get<svc::Service>("route")), ErrorKind::BadDuration,
       "`soon` at `route.routes[\"api.v1\"].timeout` is not a duration: write a number of seconds, or numbers each "
       "with a unit (ns, us, ms, s, m, h, d), as 250ms, 5s or 1h30m",
       "route.routes[\"api.v1\"].timeout"},
      {"refused unknown key", failure(doc->get<svc::Service>("unknown")), ErrorKind::UnknownKey,
       "unknown key at `unknown.prot`: no field takes it", "unknown.prot"},
      {"not an object", failure(doc->get<svc::Limits>("scalar")), ErrorKind::WrongKind,
       "expected an object at `scalar`, found an integer", "scalar"},
  });
  // `Limits` does not call `refuse_unknown_keys`, so the key `extra` is passed over.
  EXPECT_TRUE(doc->get<svc::Limits>("loose").has_value()) << "unknown keys are allowed unless refused";
}

// With origins, an error about a value names where it was written: a file's
// line and column, an override, a variable.
TEST(TypedReadPlace, ErrorsNameTheLayerOfTheValue) {
  plyx::MapEnv env;
  // A double underscore separates levels, so this variable sets `limits.max`.
  env.set("APP_LIMITS__MAX", "\"lots\"");
  const char* text = "{\n  \"web\": {\"name\": \"a\", \"port\": \"http\",\n          \"limits\": {\"max\": 1}},\n"
                     "  \"editor.tabSize\": \"four\"\n}";
  // Origins must be on, or errors carry no place. The override replaces the name "a" from the
  // file, so `web.name` has two writers and the later one has to be reported.
  auto doc = json_document(text, true, {"web.name=x"}, env, "APP_");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  struct Row {
    const char* name;
    Error error;
    std::string text;
    plyx::Location location;
  };
  // The location differs by layer. A file gives line and column, and an override gives the column
  // of its value: in `web.name=x` nine characters come before the x, hence 10. A variable has no
  // position, so both numbers are 0. For a path that runs into a scalar, the place is that of the
  // scalar.
  const Row rows[] = {
      {"a file", failure(doc->get<svc::Service>("web")),
       "expected an integer at `web.port`, found a string (app.json:2:32)", {"app.json", 2, 32}},
      {"a quoted key", failure(doc->get<int>(R"(["editor.tabSize"])")),
       "expected an integer at `[\"editor.tabSize\"]`, found a string (app.json:4:21)", {"app.json", 4, 21}},
      {"an override", failure(doc->get<int>("web.name")),
       "expected an integer at `web.name`, found a string (set web.name=x)", {"web.name=x", 1, 10}},
      {"a variable", failure(doc->get<int>("limits.max")),
       "expected an integer at `limits.max`, found a string (env:APP_LIMITS__MAX)", {"APP_LIMITS__MAX", 0, 0}},
      {"a path through a scalar", failure(doc->get_or<int>("web.port.x", 1)),
       "expected an object at `web.port`, found a string (app.json:2:32)", {"app.json", 2, 32}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.error.text(), row.text);
    // Fatal, because the next line dereferences the location.
    ASSERT_TRUE(row.error.location().has_value());
    EXPECT_EQ(*row.error.location(), row.location);
  }
  // A value that does not exist was written nowhere, so even with origins on the error has no
  // place.
  Error absent = failure(doc->get<int>("web.nothing"));
  EXPECT_EQ(absent.text(), "no value at `web.nothing`");
  EXPECT_FALSE(absent.location().has_value());
}

// A key in double quotes inside brackets is taken as one segment, which makes keys with dots and
// the empty key reachable. Within the quotes a backslash escapes a quote or another backslash.
TEST(TypedReadPath, QuotedKeysInReadsFindAndOrigins) {
  auto doc = json_document(R"({"editor.tabSize": 4, "v": {"1.2": {"": [true]}, "q\"\\": 1}})", true);
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  EXPECT_EQ(doc->get<int>(R"(["editor.tabSize"])"), 4);
  // Three bracketed steps in a row: the key `1.2`, the empty key, then element 0. An index has no
  // quotes, and that is what tells it from a key.
  EXPECT_EQ(doc->get<bool>(R"(v["1.2"][""][0])"), true);
  EXPECT_EQ(doc->get<int>(R"(v["q\"\\"])"), 1);
  EXPECT_EQ(doc->get<int>(R"(v.q"\)"), 1) << "a key needs quotes only for `.`, `[` and `]`";
  EXPECT_NE(doc->find(R"(["editor.tabSize"])"), nullptr);
  // Without quotes the dot separates two segments, so this looks for `tabSize` inside `editor`,
  // which does not exist.
  EXPECT_EQ(doc->find("editor.tabSize"), nullptr);
  // `origin` takes the same path syntax as the reads. The column, 42, is where `true` starts in
  // the one-line text.
  auto origin = doc->origin(R"(v["1.2"][""][0])");
  ASSERT_TRUE(origin.has_value()) << origin.error().text();
  EXPECT_EQ(origin->place.column, 42u);
  // Paths built for errors use the same quoting, so one copied from a message can be used in a
  // read again. Elements and members are quoted only where the key needs it, which is why `v`
  // itself stays bare.
  check({
      {"an element's path", failure(doc->get<std::vector<int>>(R"(v["1.2"][""])")), ErrorKind::WrongKind,
       "expected an integer at `v[\"1.2\"][\"\"][0]`, found a bool (app.json:1:42)", "v[\"1.2\"][\"\"][0]"},
      {"a member's key is quoted when it must be", failure(doc->get<std::map<std::string, int>>("v")),
       ErrorKind::WrongKind, "expected an integer at `v[\"1.2\"]`, found an object (app.json:1:36)", "v[\"1.2\"]"},
      {"an unterminated key", failure(doc->get<int>(R"(["a)")), ErrorKind::PathSyntax,
       "malformed quoted key in path `[\"a`", "[\"a"},
  });
}

// Reads of a temporary document, whose strings would dangle, do not compile.
template <class D>
concept CanGet = requires(D&& d) { std::forward<D>(d).template get<int>("a"); };
// With a plain type as `D` the forwarded object is a temporary; with a reference type it is a
// named object. The concept is false if the call would not compile.
template <class D>
concept CanGetOr = requires(D&& d) { std::forward<D>(d).template get_or<int>("a", 1); };
template <class D>
concept CanFind = requires(D&& d) { std::forward<D>(d).find("a"); };
// Checked by the compiler, so there is nothing to run. Temporaries are refused whatever type is
// read, even for `int`, which borrows nothing. The `const` temporaries are listed separately
// because they could otherwise bind to a read meant for `const` documents.
static_assert(CanGet<Document&> && CanGet<const Document&>);
static_assert(!CanGet<Document> && !CanGet<const Document>);
static_assert(CanGetOr<const Document&> && !CanGetOr<Document>);
static_assert(CanFind<const Document&> && !CanFind<Document> && !CanFind<const Document>);

// A service reading its configuration from built-in defaults, two files and
// overrides from its command line, as a user of the library writes it.
namespace shop {

// Prints the lines as they come, so each must bring its own newline. The result is the exit
// status, which lets callers write `return fail(...)`.
int fail(const plyx::Error& error) {
  for (const std::string& line : plyx::render_error_chain(error)) std::cerr << line;
  return 1;
}

// shop /etc/shop/shop.toml ./shop.json server.port=9090
int shop_main(int argc, char** argv) {
  // The program's name and two files make three arguments. A usage mistake exits with 2, so it can
  // be told from a configuration error, which exits with 1.
  if (argc < 3) {
    std::cerr << "usage: shop SYSTEM.toml LOCAL.json [KEY=VALUE]...\n";
    return 2;
  }
  plyx::Request request;
  // Later layers win over earlier ones: built-in defaults come first, then the system file, then
  // the local one. Swapping them would let the defaults hide what the files say.
  request.layers = {plyx::Source::in_memory("defaults.toml", "[server]\nhost = \"0.0.0.0\"\nport = 8080\n"),
                    plyx::Source::file(argv[1]), plyx::Source::file(argv[2])};
  // Everything from the fourth argument on is an override, kept in the order given. A malformed
  // one ends the program before anything is built. Its error has a type of its own and is
  // converted for `fail`.
  for (int i = 3; i < argc; ++i) {
    auto set = plyx::PathLeaf::from_str(argv[i]);
    if (!set) return fail(set.error().to_error());
    request.set.push_back(*std::move(set));
  }
  request.output.format = plyx::Format::Json;  // the layers mix TOML and JSON
  auto config = plyx::build(request, plyx::ProcessEnv());
  if (!config) return fail(config.error());

  // A plain `get` is enough for host and port, because the built-in defaults supply them unless a
  // layer replaces them. Workers and peers have no entry there, so their defaults are given as
  // fallbacks.
  auto host = config->get<std::string>("server.host");
  // The 16-bit type doubles as the check for a valid port number: 70000 is refused without any
  // code for it here.
  auto port = config->get<std::uint16_t>("server.port");
  auto workers = config->get_or<unsigned>("server.workers", 4);
  auto peers = config->get_or<std::vector<std::string>>("cluster.peers", {});
  if (!host) return fail(host.error());
  if (!port) return fail(port.error());
  // Needed even with a fallback, since a value that is present but of the wrong kind or out of
  // range is still an error.
  if (!workers) return fail(workers.error());
  if (!peers) return fail(peers.error());

  // Printed after every check has passed, so a failing run leaves stdout empty, as the rows below
  // expect.
  std::cout << *host << ":" << *port << ", " << *workers << " workers, " << peers->size() << " peers\n";
  return 0;
}

}  // namespace shop

// Runs the service on two files written for it, with stdout and stderr
// caught.
TEST(TypedReadService, ReadsItsConfiguration) {
  // The names are appended directly, so this relies on the directory ending with a separator.
  const std::string dir = ::testing::TempDir();
  const std::string system = dir + "typed_read_shop.toml";
  const std::string local = dir + "typed_read_shop.json";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the service opens it. The same holds for the next line.
  std::ofstream(system) << "[server]\nhost = \"shop.internal\"\n[cluster]\npeers = [\"a:1\", \"b:1\"]\n";
  std::ofstream(local) << R"({"server": {"workers": 8}})";

  struct Row {
    const char* name;
    std::vector<std::string> overrides;
    int status;
    std::string out;
    std::string err;
  };
  // In the first row each layer supplies something: the host and both peers come from the TOML
  // file, the 8 workers from the JSON file, and port 9090 from the override, which beats the
  // built-in 8080. The second row fails because `http` in an override becomes a string. The last
  // one fails while the arguments are parsed, before the build.
  const Row rows[] = {
      {"defaults, files and an override", {"server.port=9090"}, 0, "shop.internal:9090, 8 workers, 2 peers\n", ""},
      {"a port that is no number", {"server.port=http"}, 1, "",
       "error: expected an integer at `server.port`, found a string\n"},
      {"a port too big", {"server.port=70000"}, 1, "",
       "error: integer 70000 at `server.port` does not fit in a 16-bit unsigned integer\n"},
      {"a malformed override", {"server..port=1"}, 1, "", "error: empty segment in path `server..port`\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // `args` owns the characters that `argv` points to. It must be complete before the pointers
    // are collected, because adding a string later could move the others and leave those pointers
    // dangling.
    std::vector<std::string> args = {"shop", system, local};
    args.insert(args.end(), row.overrides.begin(), row.overrides.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());

    std::ostringstream out, err;
    // Setting a new buffer returns the old one, which is kept so that it can be put back.
    std::streambuf* saved_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());
    // `shop_main` stops at the count it is given, so the pointer list needs no closing null.
    int status = shop::shop_main(static_cast<int>(argv.size()), argv.data());
    // Restored before the checks, so their messages go to the real output, and before `out` and
    // `err` are destroyed, or the global streams would be left with dead buffers.
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);

    EXPECT_EQ(status, row.status);
    EXPECT_EQ(out.str(), row.out);
    EXPECT_EQ(err.str(), row.err);
  }
}

}  // namespace
