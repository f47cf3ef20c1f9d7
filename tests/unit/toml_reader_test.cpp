/*
 * Runs the TOML reader over whole documents and checks the tree or the error that comes back.
 * Accepted texts are compared with trees built by one-letter helpers, first as text from dump for
 * a readable failure and then by equality. Rejected texts must fail at an exact line and column
 * with a given phrase in the description. The remaining tests cover long input, the limit on
 * nesting, and how an error message shows the line it is about.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"
#include "read/toml.hpp"

namespace plyx::toml {
namespace {

// Reads go through the one shared builder, so a test can inspect a tree without keeping an arena
// alive for it.
auto read(std::string_view text) { return toml::read(text, test::builder()); }

// Building expected trees ------------------------------------------------------

Value I(std::int64_t i) { return Value::integer(i); }
Value F(double f) { return Value::floating(f); }
// Taking a view rather than a C string lets an expected text hold a NUL, as the
// escaped_nul_is_a_character case needs.
Value S(std::string_view s) { return Value::string(s); }
Value B(bool b) { return Value::boolean(b); }
// The text is compared as it stands, so it must be in the form the reader stores:
// `1979-05-27t07:32:00z` in a document is expected as `1979-05-27T07:32:00Z`.
Value D(std::string_view canonical) { return Value::datetime(canonical); }
Value A(std::initializer_list<Value> elements) { return Value::array(Array(elements)); }
// Members go in as listed, and dump shows that order, so the expected tree must follow the
// reader's member order.
Value O(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Map map;
  for (const auto& [key, value] : members) map.insert(key, value);
  return Value::object(std::move(map));
}

// A compact text of a tree that shows everything equality looks at (kinds,
// number forms, float sign bits, member order), for readable failures.
std::string dump(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.unchecked_bool() ? "true" : "false";
    case Kind::Number: {
      // The expected numbers here are floats or signed 64-bit integers, so the signed accessor is
      // enough for whatever is not a float.
      if (v.num_form() != NumForm::Float) return std::to_string(v.unchecked_int());
      double d = v.unchecked_float();
      // A NaN is handled apart so that its sign shows in the text.
      if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
      char buf[64];
      // Without a precision, std::to_chars writes the shortest text that reads back as the same
      // double, so two different finite values cannot look alike, and -0.0 keeps its minus. Such a
      // text fits easily in 64 bytes.
      auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
      // The `f` tells the float 1.0, dumped as `f1`, from the integer 1, dumped as `1`.
      return "f" + std::string(buf, end);
    }
    // Quotes and control characters inside are not escaped, so two different trees could in
    // principle dump alike; the equality check after the dump comparison covers that.
    case Kind::String: return "\"" + std::string(v.unchecked_string()) + "\"";
    case Kind::Datetime: return "dt(" + std::string(v.unchecked_string()) + ")";
    case Kind::Array: {
      std::string out = "[";
      // The text starts as one bracket, so a size above 1 means an element has been written and a
      // comma is due.
      for (const Value& e : v.unchecked_array()) out += (out.size() > 1 ? ", " : "") + dump(e);
      return out + "]";
    }
    case Kind::Object: {
      std::string out = "{";
      for (const auto& e : v.unchecked_object()) {
        out += (out.size() > 1 ? ", " : "") + std::string(e.key) + ": " + dump(e.value);
      }
      return out + "}";
    }
  }
  // The switch has no default, so a kind it does not list ends up here instead of running off the
  // end of the function.
  return "?";
}

// Accepted documents ------------------------------------------------------------

struct Accepted {
  // Becomes part of the GoogleTest name, so it must be unique within its instantiation and made of
  // letters, digits and underscores.
  const char* name;
  std::string text;
  Value tree;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, test listings and failures would print the raw bytes of the parameter.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class ReadAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ReadAccepts, BuildsTheTree) {
  const Accepted& c = GetParam();
  auto read_result = read(c.text);
  // The streamed part is evaluated only when the assertion fails, which is just when there is an
  // error to read.
  ASSERT_TRUE(read_result.has_value()) << read_result.error().message();
  EXPECT_EQ(dump(*read_result), dump(c.tree));
  EXPECT_TRUE(*read_result == c.tree);
}

const double kInf = std::numeric_limits<double>::infinity();

// Some expected values need a word. `[a.b.c]` creates `a` and `b` in passing, so a later `[a]` may
// still define `a`, which keeps its place ahead of `d`. The C++ literal 0755 is octal, 493, like
// `0o755`. `1e-400` is too small for a double and becomes zero with its sign kept. Fractions of a
// second lose trailing zeros, `.500` to `.5`, and digits past the ninth. A CRLF inside a
// multi-line string is read as one line feed.
INSTANTIATE_TEST_SUITE_P(
    Toml, ReadAccepts,
    testing::Values(
        Accepted{"empty", "", O({})},
        Accepted{"only_comments_and_blank_lines", "# a\n\n   # b\t\n", O({})},
        Accepted{"keys_keep_document_order", "b = 1\na = 2\n[z]\n[c]\nm = 3\n",
                 O({{"b", I(1)}, {"a", I(2)}, {"z", O({})}, {"c", O({{"m", I(3)}})}})},
        Accepted{"implicit_table_keeps_its_first_position",
                 "[a.b.c]\nx = 1\n[d]\n[a]\ny = 2\n",
                 O({{"a", O({{"b", O({{"c", O({{"x", I(1)}})}})}, {"y", I(2)}})}, {"d", O({})}})},
        Accepted{"dotted_keys_make_tables",
                 "fruit.apple.color = \"red\"\nfruit.orange = 2\nsite.\"google.com\" = true\n",
                 O({{"fruit", O({{"apple", O({{"color", S("red")}})}, {"orange", I(2)}})},
                    {"site", O({{"google.com", B(true)}})}})},
        Accepted{"blanks_around_dots", "a . b\t.  c = 1\n",
                 O({{"a", O({{"b", O({{"c", I(1)}})}})}})},
        Accepted{"digit_keys_are_two_keys", "3.14159 = \"pi\"\n",
                 O({{"3", O({{"14159", S("pi")}})}})},
        Accepted{"quoted_keys", "\"a.b\" = 1\n'' = 2\n\"\\u0041\" = 3\n'c\\d' = 4\n",
                 O({{"a.b", I(1)}, {"", I(2)}, {"A", I(3)}, {"c\\d", I(4)}})},
        Accepted{"header_adds_sub_table_to_dotted_table",
                 "[fruit]\napple.color = \"red\"\n[fruit.apple.texture]\nsmooth = true\n",
                 O({{"fruit", O({{"apple", O({{"color", S("red")},
                                              {"texture", O({{"smooth", B(true)}})}})}})}})},
        Accepted{"dotted_keys_enter_a_table_made_implicitly_by_a_header",
                 "[a.b.c]\n[a]\nb.d = 1\n",
                 O({{"a", O({{"b", O({{"c", O({})}, {"d", I(1)}})}})}})},
        Accepted{"arrays_of_tables_with_sub_tables",
                 "[[fruits]]\nname = \"apple\"\n[fruits.physical]\ncolor = \"red\"\n"
                 "[[fruits.varieties]]\nname = \"red delicious\"\n[[fruits.varieties]]\n"
                 "name = \"granny smith\"\n[[fruits]]\nname = \"banana\"\n"
                 "[[fruits.varieties]]\nname = \"plantain\"\n",
                 O({{"fruits",
                     A({O({{"name", S("apple")},
                           {"physical", O({{"color", S("red")}})},
                           {"varieties", A({O({{"name", S("red delicious")}}),
                                            O({{"name", S("granny smith")}})})}}),
                        O({{"name", S("banana")},
                           {"varieties", A({O({{"name", S("plantain")}})})}})})}})},
        Accepted{"table_defined_after_its_array_of_tables_child", "[[a.b]]\nx = 1\n[a]\ny = 2\n",
                 O({{"a", O({{"b", A({O({{"x", I(1)}})})}, {"y", I(2)}})}})},
        Accepted{"inline_tables_and_dotted_keys_inside",
                 "p = { x = 1, y = { z = 2 }, w.v = 3, w.u = 4 }\n",
                 O({{"p", O({{"x", I(1)}, {"y", O({{"z", I(2)}})},
                             {"w", O({{"v", I(3)}, {"u", I(4)}})}})}})},
        Accepted{"inline_table_over_lines_with_comments_and_trailing_comma",
                 "t = {\n  a = 1, # one\n  b = {\n    c = 2,\n  },\n}\n",
                 O({{"t", O({{"a", I(1)}, {"b", O({{"c", I(2)}})}})}})},
        Accepted{"empty_inline_table_and_array", "a = {}\nb = []\n", O({{"a", O({})}, {"b", A({})}})},
        Accepted{"arrays_nested_mixed_over_lines",
                 "a = [\n  1, # c\n  [\"x\", 2.5],\n  { k = true },\n  [],\n]\n",
                 O({{"a", A({I(1), A({S("x"), F(2.5)}), O({{"k", B(true)}}), A({})})}})},
        Accepted{"array_of_inline_tables", "p = [{x = 1}, {x = 2}]\n",
                 O({{"p", A({O({{"x", I(1)}}), O({{"x", I(2)}})})}})},
        Accepted{"basic_string_escapes",
                 "s = \"q\\\" b\\\\ \\b\\t\\n\\f\\r \\e \\x41\\xe9 \\u00E9 \\U0001F600\"\n",
                 O({{"s", S("q\" b\\ \b\t\n\f\r \x1B A\xC3\xA9 \xC3\xA9 \xF0\x9F\x98\x80")}})},
        Accepted{"escaped_nul_is_a_character", "s = \"a\\x00b\"\n",
                 O({{"s", S(std::string_view("a\0b", 3))}})},
        Accepted{"literal_strings", "a = 'C:\\path\\'\nb = '''\nx ''y'' \\n'''\n",
                 O({{"a", S("C:\\path\\")}, {"b", S("x ''y'' \\n")}})},
        Accepted{"multi_line_basic_string",
                 "s = \"\"\"\nRoses\n  are \\\n\n    red\"\"\"\nt = \"\"\"\"q\"\"\"\"\nu = \"\"\"\"\"\"\n",
                 O({{"s", S("Roses\n  are red")}, {"t", S("\"q\"")}, {"u", S("")}})},
        Accepted{"multi_line_strings_may_end_in_quotes",
                 "a = \"\"\"x\"\"\"\"\"\nb = '''y'''''\n",
                 O({{"a", S("x\"\"")}, {"b", S("y''")}})},
        Accepted{"integers",
                 "a = +99\nb = -17\nc = 0\nd = -0\ne = 1_000\nf = 0xDEAD_beef\ng = 0o755\n"
                 "h = 0b1101\ni = 9223372036854775807\nj = -9223372036854775808\n"
                 "k = 0x7FFFFFFFFFFFFFFF\nl = 0x000000000000000000001\n",
                 O({{"a", I(99)}, {"b", I(-17)}, {"c", I(0)}, {"d", I(0)}, {"e", I(1000)},
                    {"f", I(0xDEADBEEF)}, {"g", I(0755)}, {"h", I(13)},
                    {"i", I(std::numeric_limits<std::int64_t>::max())},
                    {"j", I(std::numeric_limits<std::int64_t>::min())},
                    {"k", I(std::numeric_limits<std::int64_t>::max())}, {"l", I(1)}})},
        Accepted{"floats",
                 "a = +1.0\nb = -0.01\nc = 5e+22\nd = 1e06\ne = -2E-2\nf = 6.626e-34\n"
                 "g = 224_617.445_991_228\nh = -0.0\ni = +0.0\nj = 1e-400\nk = -1e-400\n"
                 "l = 5e-324\n",
                 O({{"a", F(1.0)}, {"b", F(-0.01)}, {"c", F(5e22)}, {"d", F(1e6)}, {"e", F(-2e-2)},
                    {"f", F(6.626e-34)}, {"g", F(224617.445991228)}, {"h", F(-0.0)}, {"i", F(0.0)},
                    {"j", F(0.0)}, {"k", F(-0.0)}, {"l", F(5e-324)}})},
        Accepted{"special_floats", "a = inf\nb = +inf\nc = -inf\nd = nan\ne = +nan\nf = -nan\n",
                 O({{"a", F(kInf)}, {"b", F(kInf)}, {"c", F(-kInf)},
                    {"d", F(std::numeric_limits<double>::quiet_NaN())},
                    {"e", F(std::numeric_limits<double>::quiet_NaN())},
                    {"f", F(-std::numeric_limits<double>::quiet_NaN())}})},
        Accepted{"booleans", "t = true\nf = false\n", O({{"t", B(true)}, {"f", B(false)}})},
        Accepted{"date_times_of_every_kind",
                 "a = 1979-05-27T07:32:00Z\nb = 1979-05-27 00:32:00.999999-07:00\n"
                 "c = 1979-05-27t07:32:00z\nd = 1979-05-27T07:32\ne = 1979-05-27\nf = 07:32:00\n"
                 "g = 07:32\nh = 00:32:00.500\ni = 1979-05-27 07:32Z\n"
                 "j = [1979-05-27, 07:32:00.1234567891]\n",
                 O({{"a", D("1979-05-27T07:32:00Z")}, {"b", D("1979-05-27T00:32:00.999999-07:00")},
                    {"c", D("1979-05-27T07:32:00Z")}, {"d", D("1979-05-27T07:32")},
                    {"e", D("1979-05-27")}, {"f", D("07:32:00")}, {"g", D("07:32")},
                    {"h", D("00:32:00.5")}, {"i", D("1979-05-27T07:32Z")},
                    {"j", A({D("1979-05-27"), D("07:32:00.123456789")})}})},
        Accepted{"date_then_comment", "d = 1979-05-27 # day\n", O({{"d", D("1979-05-27")}})},
        Accepted{"crlf_line_ends",
                 "a = 1\r\n[t]\r\nb = [\r\n  2,\r\n]\r\ns = \"\"\"\r\nx\r\ny\"\"\"\r\n"
                 "l = '''\r\nu\r\nv'''\r\nc = { d = 1,\r\n e = 2 } # z\r\n",
                 O({{"a", I(1)},
                    {"t", O({{"b", A({I(2)})}, {"s", S("x\ny")}, {"l", S("u\nv")},
                             {"c", O({{"d", I(1)}, {"e", I(2)}})}})}})},
        Accepted{"byte_order_mark_is_skipped", "\xEF\xBB\xBF" "a = 1\n", O({{"a", I(1)}})},
        Accepted{"no_final_line_end", "a = \"x\"", O({{"a", S("x")}})},
        Accepted{"unicode_in_comments_strings_and_quoted_keys",
                 "# caf\xC3\xA9\n\"\xCA\x8E\" = '\xE2\x82\xAC'\n",
                 O({{"\xCA\x8E", S("\xE2\x82\xAC")}})}),
    [](const testing::TestParamInfo<Accepted>& param) { return std::string(param.param.name); });

// Comparing NaNs by value says nothing about their sign, so the sign bit is read directly.
TEST(Read, NegativeNanHasItsSignBit) {
  auto doc = read("a = -nan\nb = nan\n");
  ASSERT_TRUE(doc.has_value());
  // The unchecked accessors rely on the kind being right, and the pointer from find is used
  // without a test, so a missing key would crash here rather than fail an expectation.
  EXPECT_TRUE(std::signbit(doc->unchecked_object().find("a")->unchecked_float()));
  EXPECT_FALSE(std::signbit(doc->unchecked_object().find("b")->unchecked_float()));
}

TEST(Read, LongStringsAndKeys) {
  std::string key(300, 'k');
  std::string text(5000, 'x');
  // The second key is quoted and ends in an escape for `A`, which keeps it distinct from the first
  // and takes a long key through escape decoding. The two values cover a basic and a literal
  // string of the same 5000 characters.
  auto doc = read(key + " = \"" + text + "\"\n\"" + key + "\\u0041\" = '" + text + "'\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(doc->unchecked_object().find(key)->unchecked_string(), text);
  EXPECT_EQ(doc->unchecked_object().find(key + "A")->unchecked_string(), text);
}

// Rejected documents ------------------------------------------------------------

struct Rejected {
  const char* name;
  std::string text;
  // Line and column both count from 1, and the column counts characters rather than bytes.
  std::size_t line;
  std::size_t column;
  std::string description;  // a part of the description
};

void PrintTo(const Rejected& c, std::ostream* os) { *os << c.name; }

class ReadRejects : public testing::TestWithParam<Rejected> {};

TEST_P(ReadRejects, SaysWhereAndWhy) {
  const Rejected& c = GetParam();
  auto read_result = read(c.text);
  // If the document is accepted by mistake, the failure shows the tree that was read; the
  // dereference happens only in that case, when there is a value.
  ASSERT_FALSE(read_result.has_value()) << dump(*read_result);
  const ReadError& error = read_result.error();
  EXPECT_EQ(error.line, c.line) << error.message();
  EXPECT_EQ(error.column, c.column) << error.message();
  EXPECT_NE(error.description.find(c.description), std::string::npos) << error.message();
}

// How a table came to be decides what may still extend it: a header, dotted keys, an inline table
// and an array of tables each have their own rules, and the cases pair them up. The column points
// at the part of the key that clashes, not at the start of the line. In `[fruit.apple]` that is
// `apple` at column 8, and in `x.y = 2` under `[t]` it is `y` at column 3, while the message gives
// the full path `t.x.y`.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReadRejects,
    testing::Values(
        Rejected{"duplicate_key", "a = 1\na = 2\n", 2, 1, "duplicate key `a`"},
        Rejected{"bare_and_quoted_key_are_the_same", "a = 1\n\"a\" = 2\n", 2, 1, "duplicate key `a`"},
        Rejected{"duplicate_key_names_the_table", "[t]\nx.y = 1\nx.y = 2\n", 3, 3,
                 "duplicate key `t.x.y`"},
        Rejected{"key_over_a_table", "[a.b]\n[a]\nb = 1\n", 3, 1, "already a table"},
        Rejected{"table_defined_twice", "[a]\n[a]\n", 2, 2, "table `a` is defined twice"},
        Rejected{"super_table_defined_twice", "[a.b]\n[a]\n[a]\n", 3, 2, "table `a` is defined twice"},
        Rejected{"header_after_dotted_keys", "a.b = 1\n[a]\n", 2, 2,
                 "table `a` is already defined by dotted keys"},
        Rejected{"header_on_a_dotted_sub_table", "[fruit]\napple.color = 1\n[fruit.apple]\n", 3, 8,
                 "table `fruit.apple` is already defined by dotted keys"},
        Rejected{"dotted_keys_into_a_header_table", "[a.b.c]\nz = 9\n[a]\nb.c.t = 1\n", 4, 3,
                 "cannot add to table `a.b.c` with dotted keys"},
        Rejected{"dotted_keys_over_a_value", "a = 1\na.b = 2\n", 2, 1, "it is a number"},
        Rejected{"dotted_keys_into_an_array_of_tables", "[[a.b]]\n[a]\nb.y = 2\n", 3, 1,
                 "it is an array"},
        Rejected{"header_into_an_inline_table", "a = {}\n[a.b]\n", 2, 2, "inline table"},
        Rejected{"header_redefines_an_inline_table", "a = { b = 1 }\n[a]\n", 2, 2, "inline table"},
        Rejected{"dotted_keys_into_an_inline_table", "a = { b = 1 }\na.c = 2\n", 2, 1, "inline table"},
        Rejected{"inline_table_over_dotted_table", "[p]\nt.n = 1\nt = { e = false }\n", 3, 1,
                 "duplicate key `p.t`"},
        Rejected{"inline_table_extended_inside_itself", "a = { b = { c = 1 }, b.d = 2 }\n", 1, 22,
                 "inline table"},
        Rejected{"array_of_tables_over_a_static_array", "a = []\n[[a]]\n", 2, 3,
                 "cannot append to `a`"},
        Rejected{"array_of_tables_over_a_table", "[a]\n[[a]]\n", 2, 3, "already a table"},
        Rejected{"table_over_an_array_of_tables", "[[a]]\n[a]\n", 2, 2, "array of tables"},
        Rejected{"header_through_a_static_array", "a = [{}]\n[a.b]\n", 2, 2, "array value"},
        Rejected{"header_over_a_value", "a = 1\n[a]\n", 2, 2, "`a` is already a number"},
        Rejected{"empty_header", "[]\n", 1, 2, "expected a key"},
        Rejected{"unclosed_header", "[a\n", 1, 3, "expected `]`"},
        Rejected{"unclosed_array_header", "[[a]\n", 1, 5, "expected `]]`"},
        Rejected{"text_after_header", "[a] b = 1\n", 1, 5, "expected the end of the line"}),
    [](const testing::TestParamInfo<Rejected>& param) { return std::string(param.param.name); });

// Something left open is reported where it opens: `a = [1, 2` fails at column 5, the bracket, not
// at the end of the text. A bad escape is reported at its backslash. A multi-line string may end
// in five quotes, two of content and three that close it; in the case with six, the quotes after
// `x` fill columns 9 to 14, and the sixth, at 14, is refused. A comment in an inline table runs to
// the line end and takes a `}` with it.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ReadRejects,
    testing::Values(
        Rejected{"missing_value", "a = \n", 1, 5, "expected a value, found the end of the line"},
        Rejected{"missing_value_at_end", "a =", 1, 4, "expected a value, found the end of the document"},
        Rejected{"bare_word_value", "a = yes\n", 1, 5, "expected a value, found `yes`"},
        Rejected{"missing_equals", "a 1\n", 1, 3, "expected `=` after the key"},
        Rejected{"missing_key", "= 1\n", 1, 1, "expected a key or a table header"},
        Rejected{"two_pairs_on_a_line", "a = 1 b = 2\n", 1, 7, "expected the end of the line"},
        Rejected{"multi_line_key", "\"\"\"k\"\"\" = 1\n", 1, 1, "multi-line string"},
        Rejected{"array_without_comma", "a = [1 2]\n", 1, 8, "expected `,` or `]`"},
        Rejected{"array_double_comma", "a = [1,,2]\n", 1, 8, "expected a value"},
        Rejected{"array_not_closed", "a = [1, 2", 1, 5, "this array is not closed"},
        Rejected{"inline_table_without_comma", "a = {b = 1 c = 2}\n", 1, 12, "expected `,` or `}`"},
        Rejected{"inline_table_only_comma", "a = {,}\n", 1, 6, "expected a key"},
        Rejected{"inline_table_not_closed", "a = {b = 1,\n", 1, 5, "this inline table is not closed"},
        Rejected{"comment_needs_line_end_in_inline_table", "a = {b = 1 # x }\n", 1, 5,
                 "this inline table is not closed"},
        Rejected{"string_not_closed", "a = \"abc\n", 1, 5, "this string is not closed"},
        Rejected{"literal_not_closed", "a = 'abc\n", 1, 5, "this literal string is not closed"},
        Rejected{"multi_line_string_not_closed", "a = \"\"\"abc\n", 1, 5, "not closed"},
        Rejected{"six_quotes_end_a_string", "a = \"\"\"x\"\"\"\"\"\"\n", 1, 14, "must be escaped"},
        Rejected{"unknown_escape", "a = \"x\\qy\"\n", 1, 7, "unknown escape sequence `\\q`"},
        Rejected{"short_unicode_escape", "a = \"\\u12\"\n", 1, 6, "needs 4 hexadecimal digits"},
        Rejected{"surrogate_escape", "a = \"\\uD800\"\n", 1, 6, "not a Unicode scalar value"},
        Rejected{"escape_beyond_unicode", "a = \"\\U00110000\"\n", 1, 6, "not a Unicode scalar value"},
        Rejected{"blank_then_text_after_line_backslash", "a = \"\"\"x\\ y\"\"\"\n", 1, 9,
                 "unknown escape sequence"}),
    [](const testing::TestParamInfo<Rejected>& param) { return std::string(param.param.name); });

// A fault of the whole number is reported at its start, column 5, and a misplaced character at its
// own column: in `1__0` the first underscore, at 6. `0x8000000000000000` is one more than the
// largest signed value and is refused, not wrapped to a negative. A float too large is an error,
// although one too small is accepted as zero. `0X1` reads as the integer 0 followed by stray text,
// hence column 6. In dates the column is that of the bad field: the day of `2023-02-29` is at 13.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ReadRejects,
    testing::Values(
        Rejected{"integer_overflow", "a = 9223372036854775808\n", 1, 5, "does not fit in a 64-bit"},
        Rejected{"negative_integer_overflow", "a = -9223372036854775809\n", 1, 5, "does not fit"},
        Rejected{"huge_integer", "a = 99999999999999999999999\n", 1, 5, "does not fit"},
        Rejected{"hex_overflow", "a = 0x8000000000000000\n", 1, 5, "does not fit"},
        Rejected{"binary_overflow", "a = 0b" + std::string(64, '1') + "\n", 1, 5, "does not fit"},
        Rejected{"float_overflow", "a = 1e400\n", 1, 5, "out of range"},
        Rejected{"leading_zero", "a = 01\n", 1, 5, "leading zeros"},
        Rejected{"leading_zero_float", "a = -01.5\n", 1, 5, "leading zeros"},
        Rejected{"double_underscore", "a = 1__0\n", 1, 6, "underscore"},
        Rejected{"trailing_underscore", "a = 1_\n", 1, 6, "underscore"},
        Rejected{"underscore_before_dot", "a = 1_.5\n", 1, 6, "underscore"},
        Rejected{"underscore_after_prefix", "a = 0x_1\n", 1, 7, "underscore"},
        Rejected{"signed_hex", "a = +0x1\n", 1, 5, "cannot have a sign"},
        Rejected{"capital_prefix", "a = 0X1\n", 1, 6, "expected the end of the line"},
        Rejected{"octal_digit", "a = 0o8\n", 1, 7, "not a octal digit"},
        Rejected{"prefix_without_digits", "a = 0b\n", 1, 7, "expected a binary digit"},
        Rejected{"trailing_dot", "a = 7.\n", 1, 7, "expected a digit after the decimal point"},
        Rejected{"leading_dot", "a = .7\n", 1, 5, "expected a value"},
        Rejected{"exponent_without_digits", "a = 1e\n", 1, 7, "expected a digit in the exponent"},
        Rejected{"capital_inf", "a = Inf\n", 1, 5, "expected a value"},
        Rejected{"incomplete_nan", "a = -na\n", 1, 5, "expected a value"},
        Rejected{"bad_date", "a = 2023-02-29\n", 1, 13, "day is out of range for the month"},
        Rejected{"bad_time", "a = 24:00:00\n", 1, 5, "hour must be 00 to 23"},
        Rejected{"bad_offset", "a = 1979-05-27T07:32:00+24:00\n", 1, 25, "offset hour"},
        Rejected{"five_digit_year", "a = 10000-01-01\n", 1, 5, "four digits"},
        Rejected{"local_time_with_offset", "a = 07:32:00Z\n", 1, 13, "cannot have an offset"}),
    [](const testing::TestParamInfo<Rejected>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    BadBytes, ReadRejects,
    testing::Values(
        Rejected{"invalid_utf8", "a = \"\xFF\"\n", 1, 6, "invalid UTF-8"},
        Rejected{"truncated_utf8_at_end", "a = 1 # \xE2\x82", 1, 9, "invalid UTF-8"},
        Rejected{"overlong_utf8", "# \xC0\xAF\n", 1, 3, "invalid UTF-8"},
        Rejected{"encoded_surrogate", "a = '\xED\xA0\x80'\n", 1, 6, "invalid UTF-8"},
        Rejected{"nul_at_line_start", std::string("\0a = 1\n", 7), 1, 1, "control character U+0000"},
        Rejected{"nul_in_comment", std::string("# x\0\n", 5), 1, 4, "comments cannot hold control"},
        Rejected{"del_in_comment", "# x\x7F\n", 1, 4, "U+007F"},
        Rejected{"lone_cr_in_comment", "# x\ry\n", 1, 4, "carriage return"},
        Rejected{"lone_cr_after_value", "a = 1\rb = 2\n", 1, 6, "carriage return"},
        Rejected{"control_in_string", "a = \"x\x01\"\n", 1, 7, "control character U+0001"},
        Rejected{"control_in_literal", "a = 'x\x1F'\n", 1, 7, "U+001F"},
        Rejected{"lone_cr_in_multi_line_string", "a = \"\"\"x\ry\"\"\"\n", 1, 9, "carriage return"},
        Rejected{"vertical_tab_as_blank", "a =\x0B 1\n", 1, 4, "U+000B"},
        Rejected{"columns_count_characters", "a = \"\xC3\xA9\xE2\x82\xAC\" x\n", 1, 10,
                 "expected the end of the line"},
        Rejected{"line_numbers_with_crlf", "a = 1\r\n\r\nb = \r\n", 3, 5, "expected a value"}),
    [](const testing::TestParamInfo<Rejected>& param) { return std::string(param.param.name); });

// Nesting -----------------------------------------------------------------------

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Read, NestingStopsAt127Levels) {
  // The root table is level 1: 126 nested arrays reach level 127.
  EXPECT_TRUE(read("a = " + repeat("[", 126) + repeat("]", 126) + "\n").has_value());
  auto arrays = read("a = " + repeat("[", 127) + repeat("]", 127) + "\n");
  ASSERT_FALSE(arrays.has_value());
  // The brackets begin at column 5, so the 127th is at column 131. That bracket would open level
  // 128, and the error points at it.
  EXPECT_EQ(arrays.error().column, 4u + 127u);
  EXPECT_NE(arrays.error().description.find("at most 127 levels"), std::string::npos);

  // The root and 126 inline tables make 127 levels; the number in the innermost one adds none.
  EXPECT_TRUE(read("a = " + repeat("{b = ", 126) + "1" + repeat("}", 126) + "\n").has_value());
  EXPECT_FALSE(read("a = " + repeat("{b = ", 127) + "1" + repeat("}", 127) + "\n").has_value());

  // Headers and dotted keys count their tables, an array of tables two levels.
  std::string keys126 = "k" + repeat(".k", 125);
  // The 126 keys make 126 tables below the root, which reaches level 127; one more key is too
  // many.
  EXPECT_TRUE(read("[" + keys126 + "]\n").has_value());
  EXPECT_FALSE(read("[" + keys126 + ".k]\n").has_value());
  // The last key names the array rather than a table, so 125 tables reach level 126 and the array
  // is level 127. The array nested in it on the next line would be level 128.
  EXPECT_TRUE(read(keys126 + " = []\n").has_value());
  EXPECT_FALSE(read(keys126 + " = [[]]\n").has_value());
  // The same header that passes as a table fails here: the array takes level 127 and its first
  // table would take 128.
  EXPECT_FALSE(read("[[" + keys126 + "]]\n").has_value());
  // Levels add up across a header, its dotted keys and the values.
  // 1 + 100 header tables + 19 dotted tables + 7 arrays = 127.
  EXPECT_TRUE(read("[" + repeat("a.", 99) + "a]\n" + repeat("b.", 19) + "b = " + repeat("[", 7) +
                   repeat("]", 7) + "\n")
                  .has_value());
  // One more array than above: 1 + 100 + 19 + 8 = 128.
  EXPECT_FALSE(read("[" + repeat("a.", 99) + "a]\n" + repeat("b.", 19) + "b = " + repeat("[", 8) +
                    repeat("]", 8) + "\n")
                   .has_value());
}

TEST(Read, HugeNestingIsAnOrdinaryError) {
  const std::size_t n = 100000;
  // The five texts nest through arrays, inline tables, a header, a dotted key and an
  // array-of-tables header. The reader has to stop at the limit in each form, since recursion
  // 100000 levels deep could exhaust the stack.
  for (const std::string& text :
       {"a = " + repeat("[", n), "a = " + repeat("{b = ", n), "[" + repeat("a.", n) + "a]\n",
        repeat("a.", n) + "a = 1\n", "[[" + repeat("a.", n) + "a]]\n"}) {
    auto result = read(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().line, 1u);
    // The first two texts also lack their closing brackets, so this checks that depth is reported
    // before the missing end is reached.
    EXPECT_NE(result.error().description.find("nested too deeply"), std::string::npos);
  }
}

// The message -------------------------------------------------------------------

TEST(ReadError, MessageShowsTheLineAndACaret) {
  auto result = read("x = 1\na = [1, 2\n");
  ASSERT_FALSE(result.has_value());
  // The caret stands under the bracket that was opened, five characters into the line, with the
  // gutter as wide as the line number.
  EXPECT_EQ(result.error().message(),
            "TOML parse error at line 2, column 5\n"
            "  |\n"
            "2 | a = [1, 2\n"
            "  |     ^\n"
            "this array is not closed: expected `]`");

  // A wider gutter for line 10, a tab kept in the caret line so that the
  // caret stays under the column in a terminal.
  result = read(repeat("\n", 9) + "\tb = \xC3\xA9\n");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "TOML parse error at line 10, column 6\n"
            "   |\n"
            "10 | \tb = \xC3\xA9\n"
            "   | \t    ^\n"
            "expected a value, found `\xC3\xA9`");
}

TEST(ReadError, ShownLineIsCleanText) {
  // The length of 8 takes in the final line feed. The control character and the invalid byte are
  // each shown as U+FFFD, three bytes in UTF-8, including the one after the place where reading
  // failed.
  auto result = read(std::string("a = 1\x01\xFF\n", 8));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().line_text, "a = 1\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ReadError, LongLinesShowAWindowAroundTheColumn) {
  std::string line = "a = [" + repeat("1, ", 200) + "x]";
  auto result = read(line + "\n");
  ASSERT_FALSE(result.has_value());
  const ReadError& error = result.error();
  // The opening `a = [` takes 5 characters and the 200 elements take 600, so the `x` is character
  // 606.
  EXPECT_EQ(error.column, 606u);
  std::string message = error.message();
  // The four characters skipped are the gutter `1 | `, which leaves just the window of the line.
  std::string shown = message.substr(message.find("1 | ") + 4);
  shown = shown.substr(0, shown.find('\n'));
  EXPECT_EQ(shown.substr(0, 3), "...");
  EXPECT_LT(shown.size(), 130u);
  // The search starts at the shown line, so the gutter found is that of the caret line below it.
  std::string caret = message.substr(message.find("  | ", message.find("1 | ")) + 4);
  caret = caret.substr(0, caret.find('\n'));
  // The caret sits under the `x`.
  EXPECT_EQ(shown[caret.size() - 1], 'x');
}

}  // namespace
}  // namespace plyx::toml
