/*
 * Checks the JSON text that write() produces for a Value, in its compact and its pretty layout.
 * Trees are built in memory, turned into text by compact() or pretty(), and compared with the
 * expected spelling. The float, escape and round-trip tests also parse the text again and compare
 * the result with the starting Value, so writer and reader have to agree. Very deep trees need
 * their own builder and teardown, because destroying them in the ordinary way recurses.
 */
#include <gtest/gtest.h>

#include "support.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "read/json.hpp"
#include "write/json.hpp"

namespace plyx::json {
namespace {

using namespace plyx::test;

using namespace std::string_literals;

auto read(std::string_view text) { return json::read(text, test::builder()); }

std::string compact(const Value& v) {
  std::string out;
  write(v, false, out);
  return out;
}

std::string pretty(const Value& v) {
  std::string out;
  write(v, true, out);
  return out;
}

struct FloatCase {
  double value;
  std::string text;
};

TEST(JsonWriter, SpellsFloatsWithShortestDigits) {
  // The rows pin where plain notation gives way to an exponent: 9007199254740992.0 is still plain
  // but 1e16 is not, and 0.00001 is plain but 1e-6 is not. A whole number in plain notation keeps
  // a ".0", which sets it apart from an integer; in exponent form it gets none, as in 1e+21.
  const std::vector<FloatCase> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789.125, "123456789.125"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {123456789012345.67, "123456789012345.67"},
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {-2.5e100, "-2.5e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1.5e-5, "0.000015"},
      {-0.0001, "-0.0001"},
      {1e-6, "1e-6"},
      {2.5e-6, "2.5e-6"},
      {1.2345e-10, "1.2345e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compact(Value::floating(c.value)), c.text);
    // What is written reads back as the same double.
    auto back = read(c.text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Value::floating(c.value));
  }
}

TEST(JsonWriter, WritesIntegersInDecimal) {
  // The extremes matter here: the lowest int64 has no positive counterpart in that type, and the
  // highest uint64 does not fit in an int64, so it needs uinteger().
  EXPECT_EQ(compact(arr({Value::integer(0), Value::integer(-1), Value::integer(42),
                         Value::integer(std::numeric_limits<std::int64_t>::min()),
                         Value::integer(std::numeric_limits<std::int64_t>::max()),
                         Value::uinteger(std::numeric_limits<std::uint64_t>::max())})),
            "[0,-1,42,-9223372036854775808,9223372036854775807,18446744073709551615]");
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Adds the quotes and nothing else; the caller passes text that is already escaped.
std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

struct EscapeCase {
  std::string raw;
  std::string written;
};

TEST(JsonWriter, EscapesStringsAndKeys) {
  // The s suffix keeps the NUL in "a\0b": built from a plain literal, the string would end after
  // "a". In the eight-byte block row, the quote is at index 7, the last byte of a block, while the
  // newline at 16 and the backslash at 32 each start one. Slash, DEL and non-ASCII text are
  // expected unescaped.
  const std::vector<EscapeCase> cases = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x01\x1b\x1f"s, R"("\u0001\u001b\u001f")"},
      {"a\0b"s, R"("a\u0000b")"},
      {"/ \x7f é 😀 \xe2\x80\xa8", "\"/ \x7f é 😀 \xe2\x80\xa8\""},
      // Escapes on both sides of an eight-byte block, in a long string.
      {"0123456\"89abcdef\n123456789abcdef\\", R"("0123456\"89abcdef\n123456789abcdef\\")"},
      {std::string(100, 'x') + "\t" + std::string(100, 'y'),
       in_quotes(repeat("x", 100) + "\\t" + repeat("y", 100))},
      {std::string(50, '\n'), in_quotes(repeat("\\n", 50))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(compact(Value::string(c.raw)), c.written);
    // A key has to be spelled exactly like a string value with the same bytes.
    EXPECT_EQ(compact(obj({{c.raw, Value::null()}})), "{" + c.written + ":null}");
    auto back = read(c.written);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, Value::string(c.raw));
  }
}

// Shared by the pretty and compact tests, which expect the members in the order given here, not
// sorted.
Value layout_example() {
  return obj({
      {"name", Value::string("api")},
      {"port", Value::integer(8080)},
      {"ratio", Value::floating(0.5)},
      {"tags", arr({Value::string("a"), Value::string("b")})},
      {"db", obj({{"host", Value::string("h")}, {"opts", obj({})}})},
      {"none", Value::null()},
  });
}

TEST(JsonWriter, PrettyLayout) {
  EXPECT_EQ(pretty(layout_example()),
            "{\n"
            "  \"name\": \"api\",\n"
            "  \"port\": 8080,\n"
            "  \"ratio\": 0.5,\n"
            "  \"tags\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"db\": {\n"
            "    \"host\": \"h\",\n"
            "    \"opts\": {}\n"
            "  },\n"
            "  \"none\": null\n"
            "}");
  // Empty containers stay on one line, at the top level and when nested, and the text ends without
  // a newline.
  EXPECT_EQ(pretty(obj({})), "{}");
  EXPECT_EQ(pretty(arr({arr({}), obj({}), arr({arr({Value::integer(1)})})})),
            "[\n"
            "  [],\n"
            "  {},\n"
            "  [\n"
            "    [\n"
            "      1\n"
            "    ]\n"
            "  ]\n"
            "]");
}

TEST(JsonWriter, CompactLayout) {
  EXPECT_EQ(compact(obj({{"a", Value::integer(1)},
                         {"b", arr({Value::boolean(true), Value::null()})},
                         {"c", obj({})}})),
            R"({"a":1,"b":[true,null],"c":{}})");
  EXPECT_EQ(compact(layout_example()),
            R"({"name":"api","port":8080,"ratio":0.5,"tags":["a","b"],"db":{"host":"h","opts":{}},"none":null})");
}

TEST(JsonWriter, DatetimeIsAString) {
  EXPECT_EQ(compact(obj({{"at", Value::datetime("1979-05-27T07:32:00Z")}})), R"({"at":"1979-05-27T07:32:00Z"})");
}

TEST(JsonWriter, AppendsToWhatTheStringHolds) {
  // write() must not clear its output; compact() and pretty() therefore start from an empty
  // string.
  std::string out = "before:";
  write(arr({Value::integer(1)}), false, out);
  EXPECT_EQ(out, "before:[1]");
}

// `depth` arrays nested around one integer, and a teardown from the bottom:
// Value's own destructor recurses, which these depths would overflow.
Value deep_arrays(int depth) {
  // Builds from the inside out, moving the tree one level down on each pass: a depth of 2 gives
  // [[7]].
  Value v = Value::integer(7);
  for (int i = 0; i < depth; ++i) {
    Array a;
    a.push_back(std::move(v));
    v = Value::array(std::move(a));
  }
  return v;
}

void tear_down(Value v) {
  while (v.is_array() && !v.unchecked_array().empty()) {
    // The child is moved to a local first, since assigning to v replaces the array that holds it.
    // The old array then dies with just a moved-from element, so destruction stays shallow. Only
    // element 0 is followed, which suits the chains from deep_arrays().
    Value inner = std::move(TreeAccess::at(TreeAccess::array(v), 0));
    v = std::move(inner);
  }
}

TEST(JsonWriter, DeepDocumentsDoNotExhaustTheStack) {
  Value v = deep_arrays(200000);
  // EXPECT lets the test go on after a mismatch, so tear_down() still runs.
  EXPECT_EQ(compact(v), std::string(200000, '[') + "7" + std::string(200000, ']'));
  tear_down(std::move(v));

  // Indentation makes the pretty text grow with the square of the depth: about 8 MB at 2000
  // levels, but some 80 GB at 200000.
  v = deep_arrays(2000);
  std::string text = pretty(v);
  EXPECT_EQ(text.substr(0, 11), "[\n  [\n    [");
  EXPECT_EQ(text.substr(text.size() - 7), "]\n  ]\n]");
  tear_down(std::move(v));
}

TEST(JsonWriter, RoundTripsThroughTheReader) {
  // Holds values that are easily lost on the way: an integer above the int64 range, a negative
  // zero, an empty key, and a key with a dot that must remain one key.
  Value doc = obj({
      {"s", Value::string("tab\there \"q\" é")},
      {"n", arr({Value::integer(-3), Value::uinteger(18446744073709551615ull), Value::floating(-0.0),
                 Value::floating(6.02214076e23), Value::floating(1e-7)})},
      {"o", obj({{"", obj({})}, {"x.y", arr({})}})},
      {"b", Value::boolean(false)},
  });
  for (bool p : {false, true}) {
    std::string text;
    write(doc, p, text);
    auto back = read(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, doc);
  }
}

}  // namespace
}  // namespace plyx::json
