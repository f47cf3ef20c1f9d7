/*
 * Checks the exact text the TOML writer prints, then that the reader gets the same tree back from
 * it. Trees are built in memory, passed through the local `write` helper and compared with whole
 * expected strings, so a changed blank line, indent or comma fails a test. The layout suites share
 * one parameterised fixture, and string, key and float cases run through small tables in a loop.
 * The round-trip tests need a model of the writer's reordering, `in_layout_order`, because key
 * lines are printed ahead of tables and a comparison with the untouched input would fail.
 */
#include <gtest/gtest.h>

#include "support.hpp"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "plyx/value.hpp"
#include "read/toml.hpp"
#include "write/toml.hpp"

namespace plyx {
namespace {

using namespace plyx::test;





// The buffer starts empty, so expectations cover the complete output down to the last newline.
// Pretty is the default, and a test must pass false to see compact arrays.
std::string write(const Value& root, bool pretty = true) {
  std::string out;
  toml::write(root, pretty, out);
  return out;
}

// The document every layout rule meets at once: key lines hoisted above
// tables, a header-less parent, arrays of tables with a sub-table of an
// element, and a spread array.
Value example_document() {
  // Member order matters here. `flag` is last in the tree but must print second, above the first
  // header. `tags` belongs to the second server, so its header has to follow the second
  // `[[servers]]`: TOML attaches `[servers.tags]` to the latest element.
  return obj({
      {"title", s("x")},
      {"db", obj({{"host", s("h")}, {"ports", arr({i(1), i(2)})}})},
      {"servers", arr({obj({{"name", s("a")}}),
                       obj({{"name", s("b")}, {"tags", obj({{"x", i(1)}})}})})},
      {"owner", obj({{"dob", obj({{"year", i(1)}})}})},
      {"flag", Value::boolean(true)},
  });
}

// `owner` holds nothing but a table, so `[owner]` itself is not printed. An array of two values is
// spread, one value to a line with a trailing comma.
TEST(TomlWriter, ExampleDocumentPretty) {
  EXPECT_EQ(write(example_document()),
            "title = \"x\"\n"
            "flag = true\n"
            "\n"
            "[db]\n"
            "host = \"h\"\n"
            "ports = [\n"
            "    1,\n"
            "    2,\n"
            "]\n"
            "\n"
            "[[servers]]\n"
            "name = \"a\"\n"
            "\n"
            "[[servers]]\n"
            "name = \"b\"\n"
            "\n"
            "[servers.tags]\n"
            "x = 1\n"
            "\n"
            "[owner.dob]\n"
            "year = 1\n");
}

// The blank lines between sections stay in compact mode; `ports` alone changes, and loses its
// trailing comma.
TEST(TomlWriter, ExampleDocumentCompactDiffersOnlyInArrays) {
  EXPECT_EQ(write(example_document(), false),
            "title = \"x\"\n"
            "flag = true\n"
            "\n"
            "[db]\n"
            "host = \"h\"\n"
            "ports = [1, 2]\n"
            "\n"
            "[[servers]]\n"
            "name = \"a\"\n"
            "\n"
            "[[servers]]\n"
            "name = \"b\"\n"
            "\n"
            "[servers.tags]\n"
            "x = 1\n"
            "\n"
            "[owner.dob]\n"
            "year = 1\n");
}

// `name` becomes part of the test's name, so it must be letters and digits and unique within its
// suite. `pretty` is the whole output in pretty mode.
struct LayoutCase {
  const char* name;
  Value root;
  std::string pretty;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `LayoutCase`. Without it a failing case would be shown as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Both instantiations below run through this one fixture and the single test body.
class TomlLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(TomlLayout, WritesExactly) { EXPECT_EQ(write(GetParam().root), GetParam().pretty); }

// A table gets its own header when it has key lines or is empty: `{a: {b: {x: 1}, y: 2}}` prints
// `[a]` with `y = 2`, then `[a.b]`. An element of an array of tables gets `[[s]]` even with no key
// lines, since the header is what creates the element. An array counts as one of tables when it is
// non-empty and holds nothing but tables; `[]`, a mix, or arrays inside arrays go inline on a key
// line.
INSTANTIATE_TEST_SUITE_P(
    Tables, TomlLayout,
    testing::Values(
        LayoutCase{"EmptyRoot", obj({}), ""},
        LayoutCase{"EmptyTableGetsBareHeader", obj({{"a", obj({})}}), "[a]\n"},
        LayoutCase{"OnlySubTablesMeansNoHeader", obj({{"a", obj({{"b", obj({{"x", i(1)}})}})}}),
                   "[a.b]\nx = 1\n"},
        LayoutCase{"KeyLineAndSubTableGetBoth",
                   obj({{"a", obj({{"b", obj({{"x", i(1)}})}, {"y", i(2)}})}}),
                   "[a]\ny = 2\n\n[a.b]\nx = 1\n"},
        LayoutCase{"EmptyTablesAmongSiblings", obj({{"a", obj({{"b", obj({})}})}, {"c", obj({})}}),
                   "[a.b]\n\n[c]\n"},
        LayoutCase{"KeyLinesFirstSectionsKeepTheirOrder",
                   obj({{"t", obj({{"x", i(1)}})},
                        {"a", i(1)},
                        {"u", arr({obj({{"y", i(2)}})})},
                        {"b", i(2)},
                        {"v", obj({{"z", i(3)}})}}),
                   "a = 1\nb = 2\n\n[t]\nx = 1\n\n[[u]]\ny = 2\n\n[v]\nz = 3\n"},
        LayoutCase{"ArrayElementAlwaysHasHeader", obj({{"s", arr({obj({{"t", obj({{"x", i(1)}})}})})}}),
                   "[[s]]\n\n[s.t]\nx = 1\n"},
        LayoutCase{"ArrayOfEmptyTables", obj({{"s", arr({obj({}), obj({})})}}), "[[s]]\n\n[[s]]\n"},
        LayoutCase{"NestedArraysOfTables",
                   obj({{"s", arr({obj({{"n", i(0)}, {"t", arr({obj({{"x", i(1)}}), obj({{"x", i(2)}})})}}),
                                   obj({{"n", i(1)}})})}}),
                   "[[s]]\nn = 0\n\n[[s.t]]\nx = 1\n\n[[s.t]]\nx = 2\n\n[[s]]\nn = 1\n"},
        LayoutCase{"EmptyArrayIsInline", obj({{"a", arr({})}}), "a = []\n"},
        LayoutCase{"MixedArrayIsInline", obj({{"a", arr({obj({{"x", i(1)}}), i(2)})}}),
                   "a = [\n    { x = 1 },\n    2,\n]\n"},
        LayoutCase{"ArrayOfArraysOfTablesIsInline",
                   obj({{"a", arr({arr({obj({{"x", i(1)}})}), arr({obj({})})})}}),
                   "a = [\n    [{ x = 1 }],\n    [{}],\n]\n"},
        LayoutCase{"QuotedKeysInHeaders", obj({{"a.b", obj({{"c d", obj({{"", i(1)}})}})}}),
                   "[\"a.b\".\"c d\"]\n\"\" = 1\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// Spreading starts at two elements and indents by four spaces whatever the depth, so the inner
// array of `[[1, 2], [3]]` puts its values in the same column as its own opening bracket and
// closes at the line's start. A one-element array stays on its line, but what it holds may still
// spread, which gives `[[` and `]]`.
INSTANTIATE_TEST_SUITE_P(
    InlineValues, TomlLayout,
    testing::Values(
        LayoutCase{"Integers",
                   obj({{"a", i(0)}, {"b", i(-42)}, {"c", i(std::numeric_limits<std::int64_t>::min())}}),
                   "a = 0\nb = -42\nc = -9223372036854775808\n"},
        LayoutCase{"Booleans", obj({{"t", Value::boolean(true)}, {"f", Value::boolean(false)}}),
                   "t = true\nf = false\n"},
        LayoutCase{"DatetimesAreBare",
                   obj({{"a", Value::datetime("1979-05-27T07:32:00Z")}, {"b", Value::datetime("07:32")}}),
                   "a = 1979-05-27T07:32:00Z\nb = 07:32\n"},
        LayoutCase{"InlineTables",
                   obj({{"a", arr({obj({{"a", i(1)}, {"b", i(2)}}), obj({}), obj({{"n", obj({{"m", i(1)}})}}), i(3)})}}),
                   "a = [\n    { a = 1, b = 2 },\n    {},\n    { n = { m = 1 } },\n    3,\n]\n"},
        LayoutCase{"OneElementStaysOnOneLine", obj({{"a", arr({i(1)})}}), "a = [1]\n"},
        LayoutCase{"NestedSpreadArraysUseFixedIndent",
                   obj({{"m", arr({arr({i(1), i(2)}), arr({i(3)})})}}),
                   "m = [\n    [\n    1,\n    2,\n],\n    [3],\n]\n"},
        LayoutCase{"OneElementHoldingSpreadArray", obj({{"m", arr({arr({i(1), i(2)})})}}),
                   "m = [[\n    1,\n    2,\n]]\n"},
        LayoutCase{"SpreadArrayInsideInlineTable",
                   obj({{"a", arr({i(1), obj({{"p", arr({i(2), i(3)})}})})}}),
                   "a = [\n    1,\n    { p = [\n    2,\n    3,\n] },\n]\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// Compact mode must reach arrays nested in arrays and in inline tables too. The table among the
// elements does not make `m` an array of tables, because its other elements are arrays.
TEST(TomlWriter, CompactKeepsEveryArrayOnOneLine) {
  Value root = obj({{"m", arr({arr({i(1), i(2)}), arr({i(3)}), obj({{"p", arr({i(4), i(5)})}})})},
                    {"e", arr({})}});
  EXPECT_EQ(write(root, false), "m = [[1, 2], [3], { p = [4, 5] }]\ne = []\n");
}

// `text` is the raw content and `written` its TOML form, quotes included.
struct TextCase {
  std::string text;
  std::string written;
};

// The value is fixed at 1, so the output is the written key followed by ` = 1`.
std::string key_line(std::string_view key) {
  return write(obj({{std::string(key), i(1)}}));
}

// A key stays bare if it is non-empty and made of ASCII letters, digits, `-` and `_`. A quote or
// backslash in it selects single quotes, which need no escapes, unless the key also has a single
// quote or a control character other than tab; then it falls back to escaped double quotes.
// Multi-line forms are not an option, as TOML does not allow them for keys, so a newline is
// written `\n`.
TEST(TomlWriter, KeyQuoting) {
  const TextCase cases[] = {
      {"a", "a"},
      {"Az09-_", "Az09-_"},
      {"a.b", "\"a.b\""},
      {"a b", "\"a b\""},
      {"", "\"\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {"C:\\dir", "'C:\\dir'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"tab\t\"", "'tab\t\"'"},
      {"it's \"x\"", "\"it's \\\"x\\\"\""},
      {"x\ny", "\"x\\ny\""},
      {"a\\\n", "\"a\\\\\\n\""},
      {"a\\\x7F", "\"a\\\\\\u007F\""},
      {"tab\t", "\"tab\\t\""},
  };
  // Each key is tried on a key line, in a table header and in an inline table. The extra 2 in the
  // last array keeps it inline; without it the array would become `[[t]]` sections.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(key_line(c.text), c.written + " = 1\n");
    EXPECT_EQ(write(obj({{c.text, obj({})}})), "[" + c.written + "]\n");
    EXPECT_EQ(write(obj({{"t", arr({obj({{c.text, i(1)}}), i(2)})}}), false),
              "t = [{ " + c.written + " = 1 }, 2]\n");
  }
}

// The style follows the content: plain double quotes first, single quotes when a `"` or backslash
// would need escaping, the multi-line forms for newlines or mixed quotes, and escapes when no raw
// form can hold the text.
TEST(TomlWriter, StringStyles) {
  using namespace std::string_literals;
  // TOML drops a newline directly after an opening triple quote, so text containing a newline gets
  // an extra one there and `\nlead` shows two. Up to two quotes may touch the closing delimiter,
  // hence the five at the end of `ab'''c""`. In the last row a run of seven quotes has its third
  // and sixth escaped, so three never stand together. The `s` suffix on the zero byte keeps it; a
  // plain literal would end there and give an empty string.
  const TextCase cases[] = {
      // Basic.
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"it's", "\"it's\""},
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
      {"a\tb", "\"a\\tb\""},
      // Literal.
      {"C:\\dir", "'C:\\dir'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"a\t\\", "'a\t\\'"},
      // Multi-line basic.
      {"a\nb", "\"\"\"\na\nb\"\"\""},
      {"it's \"x\"", "\"\"\"it's \"x\"\"\"\""},
      {"\nlead", "\"\"\"\n\nlead\"\"\""},
      {"ab'''c\"\"", "\"\"\"ab'''c\"\"\"\"\""},
      {"it's\t\"x\"", "\"\"\"it's\\t\"x\"\"\"\""},
      // Multi-line literal.
      {"it's\\", "'''it's\\'''"},
      {"it's \"\"\" \\\nz", "'''\nit's \"\"\" \\\nz'''"},
      // Escaped, single line.
      {"a\rb", "\"a\\rb\""},
      {"\x1B[0m", "\"\\u001B[0m\""},
      {"\x7F", "\"\\u007F\""},
      {"\0"s, "\"\\u0000\""},
      {"\b\f\x0B\x1F", "\"\\b\\f\\u000B\\u001F\""},
      {"\"\"\"'''\\\r", "\"\\\"\\\"\\\"'''\\\\\\r\""},
      // Escaped, multi-line: a double quote only as the third of a run.
      {"l1\nl2\r", "\"\"\"\nl1\nl2\\r\"\"\""},
      {"'''\"\"\"\n", "\"\"\"\n'''\"\"\\\"\n\"\"\""},
      {"a\\\"\"\"\"\"\"\"b\n\r", "\"\"\"\na\\\\\"\"\\\"\"\"\\\"\"b\n\\r\"\"\""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write(obj({{"v", s(c.text)}})), "v = " + c.written + "\n");
  }
}

// Neighbouring strings in one table each get their own style, and the key after a multi-line value
// starts on a fresh line.
TEST(TomlWriter, StringExamples) {
  Value root = obj({{"p", s("C:\\dir")}, {"q", s("say \"hi\"")}, {"s", s("a\nb")}, {"t", s("it's \"x\"")}});
  EXPECT_EQ(write(root),
            "p = 'C:\\dir'\n"
            "q = 'say \"hi\"'\n"
            "s = \"\"\"\n"
            "a\n"
            "b\"\"\"\n"
            "t = \"\"\"it's \"x\"\"\"\"\n");
}

// Floats print the shortest digits that read back to the same double, written out without an
// exponent. A whole number keeps `.0`, or it would read back as an integer. `DBL_MAX` is 17 digits
// and 292 zeros, 309 places in all.
TEST(TomlWriter, Floats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::string> cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123.456, "123.456"},
      {1e-6, "0.000001"},
      {1e-7, "0.0000001"},
      {1e16, "10000000000000000.0"},
      {1.2345678901234568e17, "123456789012345680.0"},
      {1e100, "1" + std::string(100, '0') + ".0"},
      {DBL_MAX, "17976931348623157" + std::string(292, '0') + ".0"},
      {5e-324, std::string("0.").append(323, '0') + "5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {-nan, "nan"},
  };
  // The last row means something only if negating NaN really sets the sign bit, so that is checked
  // before the loop.
  ASSERT_TRUE(std::signbit(-nan));
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(write(obj({{"f", Value::floating(value)}})), "f = " + text + "\n");
  }
}

// Restates the writer's rule for `[[...]]` sections and has to agree with it. An empty array is
// refused, because it prints inline as `[]`.
bool is_table_array(const Value& value) {
  if (!value.is_array() || value.unchecked_array().empty()) return false;
  for (const Value& element : value.unchecked_array()) {
    if (!element.is_object()) return false;
  }
  return true;
}

// The member order the layout prints: in every table its key lines come
// before its sub-tables and arrays of tables; inline tables keep theirs.
Value in_layout_order(const Value& table) {
  // Members are sorted into two maps, each keeping the source order, and joined at the end. For
  // `{t: {x: 1}, a: 1, b: 2}` that gives a, b, t.
  Map members;
  Map sections;
  for (const auto& member : table.unchecked_object()) {
    if (member.value.is_object()) {
      sections.insert(member.key, in_layout_order(member.value));
    } else if (is_table_array(member.value)) {
      Array elements;
      for (const Value& element : member.value.unchecked_array()) elements.push_back(in_layout_order(element));
      sections.insert(member.key, Value::array(std::move(elements)));
    } else {
      // Inline values are copied untouched, so tables inside a mixed array keep their member
      // order.
      members.insert(member.key, member.value);
    }
  }
  for (const auto& section : sections) members.insert(section.key, section.value);
  return Value::object(std::move(members));
}

// What the writer prints must read back as the same tree (up to the hoisting
// of key lines), in both modes, and printing that again must give the same
// text.
void expect_round_trip(const Value& doc) {
  // A read that fails ends this function, not the calling test.
  for (bool pretty : {true, false}) {
    SCOPED_TRACE(pretty ? "pretty" : "compact");
    std::string text = write(doc, pretty);
    auto back = toml::read(text, test::builder());
    ASSERT_TRUE(back.has_value()) << back.error().message() << "\n" << text;
    EXPECT_EQ(*back, in_layout_order(doc)) << text;
    // Writing the tree again catches output whose layout depends on something reading does not
    // keep.
    EXPECT_EQ(write(*back, pretty), text);
  }
}

// Only trees are compared, not the fixture's own text, so its comments and quoting need not
// survive.
TEST(TomlRoundTrip, Fixtures) {
  for (const char* name : {"config", "strings", "numbers", "datetimes", "tables"}) {
    SCOPED_TRACE(name);
    // Binary mode keeps line endings as they are in the file on every platform.
    std::ifstream file(std::string(PLYX_SOURCE_DIR) + "/tests/unit/fixtures/toml/" + name + ".toml",
                       std::ios::binary);
    ASSERT_TRUE(file);
    // The extra parentheses stop this from being parsed as a function declaration.
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto doc = toml::read(source, test::builder());
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    expect_round_trip(*doc);
  }
}

// Every string and key style, and every escape, as the reader sees them.
TEST(TomlRoundTrip, EveryStringAndKeyStyle) {
  using namespace std::string_literals;
  // Each text serves as a key, a value and an array element. The texts must differ from one
  // another, and from `all`, or members would collide.
  const std::string texts[] = {
      "plain", "", "a\tb", "C:\\dir", "say \"hi\"", "it's \"x\"", "a\nb", "\nlead", "\n", "\n\n",
      "ab'''c\"\"", "it's\\", "it's \"\"\" \\\nz", "a\rb", "\x1B[0m\x7F", "\0"s, "\b\f\x0B\x1F",
      "\"\"\"'''\\\r", "'''\"\"\"\n", "a\\\"\"\"\"\"\"\"b\n\r", "\"", "\"\"", "'", "''", "\"'",
      "'\"", "x\"\"\n", "''\n\\", "\"\"\"\"\"\"\x01\n", "\xC3\xA9t\xC3\xA9", "line\r\nnext",
  };
  Map members;
  Array values;
  for (const std::string& text : texts) {
    members.insert(text, Value::string(text));
    values.push_back(Value::string(text));
  }
  members.insert("all", Value::array(std::move(values)));
  expect_round_trip(Value::object(std::move(members)));
}

// Interpolation can build results far deeper than any reader allows.
TEST(TomlWriter, DeepNesting) {
  constexpr int kDepth = 3000;
  Value table = obj({{"x", i(1)}});
  Value array = i(1);
  for (int level = 0; level < kDepth; ++level) {
    Map map;
    // Moving hands the growing tree to its new parent instead of copying all levels below it at
    // each step.
    map.insert("k", std::move(table));
    table = Value::object(std::move(map));
    array = Value::array(Array{std::move(array)});
  }
  // Starts at one name and adds 2999 more. The tables between have no key lines, so the innermost
  // gets the only header.
  std::string header = "k";
  for (int level = 1; level < kDepth; ++level) header += ".k";
  EXPECT_EQ(write(table), "[" + header + "]\nx = 1\n");
  // Each array has one element, so even pretty mode leaves all 3000 brackets on one line.
  EXPECT_EQ(write(obj({{"a", std::move(array)}})),
            "a = " + std::string(kDepth, '[') + "1" + std::string(kDepth, ']') + "\n");
}

}  // namespace
}  // namespace plyx
