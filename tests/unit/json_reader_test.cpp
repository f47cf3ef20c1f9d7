/*
 * Feeds JSON texts to the reader and compares what comes back with trees or complete error
 * messages written out by hand. Texts go through a one-argument `read` helper that supplies the
 * builder, and the result is tested for success before its tree or its error is touched. Most
 * checks are tables of input and expectation walked by a loop; nesting, repeated keys in a large
 * object and damaged input build their texts in code instead. The tree comparisons lean on Value's
 * equality, which keeps integers apart from floating numbers and 0.0 apart from -0.0.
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

namespace plyx {

// Failures show the tree as compact JSON rather than as raw bytes.
void PrintTo(const Value& v, std::ostream* os) {
  // GoogleTest finds this printer by argument-dependent lookup, so it has to sit in Value's own
  // namespace, not in the unnamed one below.
  std::string text;
  // The writer puts its output into `text`, and only the finished string goes to the stream.
  json::write(v, false, text);
  *os << text;
}

}  // namespace plyx

namespace plyx::json {
namespace {

using namespace plyx::test;

using namespace std::string_literals;

// Differs from the reader's own function by its argument count alone: one argument lands here, two
// go on to the reader with the builder shared by the tests.
auto read(std::string_view text) { return json::read(text, test::builder()); }

// These three keep the expected trees short. `num(1)` and `flt(1.0)` are not interchangeable,
// since an integer never equals a floating number here; choosing one states which form the reader
// must produce.
Value str(std::string_view s) { return Value::string(s); }
Value num(std::int64_t i) { return Value::integer(i); }
Value flt(double d) { return Value::floating(d); }

struct Accepted {
  std::string text;
  Value expected;
};

// Besides plain values, this covers whitespace around every kind of token, escapes, raw UTF-8 and
// repeated keys. The expected string with a NUL in it carries the `s` suffix, because a plain
// literal would end at that NUL and expect just "a".
TEST(JsonReader, AcceptsValidTextsAsTheseTrees) {
  // Forty bytes are too many for a key's inline form, so the table covers a long key beside the
  // short ones.
  std::string long_key(40, 'k');
  const std::vector<Accepted> cases = {
      {"{}", obj({})},
      {"[]", arr({})},
      {" \t\r\n{ \"a\" :\t1 , \"b\":[ ] }\r\n\n ", obj({{"a", num(1)}, {"b", arr({})}})},
      {"null", Value::null()},
      {"true", Value::boolean(true)},
      {"false", Value::boolean(false)},
      {"\"top\"", str("top")},
      {"[null,true,false,\"\",0,[[]],{}]",
       arr({Value::null(), Value::boolean(true), Value::boolean(false), str(""), num(0), arr({arr({})}),
            obj({})})},
      {R"({"outer":{"inner":{"deep":[1,{"x":"y"}]}}})",
       obj({{"outer", obj({{"inner", obj({{"deep", arr({num(1), obj({{"x", str("y")}})})}})}})}})},
      // Escapes, including one that yields a NUL and a surrogate pair.
      {R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "a\u0000b"])",
       arr({str("\"\\/\b\f\n\r\t"), str("\u00e9\u20ac"), str("\U0001F600"), str("a\0b"s)})},
      // Raw UTF-8 of every length, inline and long strings, long keys.
      {"[\"é€😀\", \"a string longer than fourteen bytes\"]",
       arr({str("é€😀"), str("a string longer than fourteen bytes")})},
      {"{\"" + long_key + "\":\"\\u0041 then a long tail of text\"}",
       obj({{long_key, str("A then a long tail of text")}})},
      {"{\"\":1,\"é\":2}", obj({{"", num(1)}, {"é", num(2)}})},
      // A repeated key keeps its first position and takes its last value.
      {R"({"a":1,"b":2,"a":3})", obj({{"a", num(3)}, {"b", num(2)}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = read(c.text);
    // Stops the test at the first rejected text, because dereferencing a failed result on the next
    // line would not be valid.
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(JsonReader, RepeatedKeyInALargeObjectKeepsFirstPositionAndLastValue) {
  // Past a handful of members the map looks keys up through its hash index.
  std::string text = "{";
  // Every member leaves a comma behind, the last one too, so the text is unfinished until the next
  // line adds two more members and the closing brace.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Repeats one key from the middle and the very last one, with values of other kinds than the
  // first time.
  text += "\"k3\":\"again\",\"k39\":null}";
  auto result = read(text);
  ASSERT_TRUE(result) << result.error().message();
  const Map& map = result->unchecked_object();
  // 42 members were written, but k3 and k39 are repeats, so 40 remain.
  ASSERT_EQ(map.size(), 40u);
  EXPECT_EQ(map.key_at(3), "k3");
  // The new value must show up at index 3, where k3 first stood, and not at the end. Index 39 is
  // checked the same way, and index 38 shows that the neighbour of a replaced member is untouched.
  EXPECT_EQ(map.value_at(3), str("again"));
  EXPECT_EQ(map.value_at(39), Value::null());
  EXPECT_EQ(map.value_at(38), num(38));
}

struct NumberCase {
  std::string text;
  Value expected;
};

// A number without fraction or exponent is a signed integer if it fits 64 bits, else an unsigned
// one if that fits, else floating: 9223372036854775807, 9223372036854775808 and
// 18446744073709551616 fall on the three sides. Below the signed minimum there is only floating. A
// fraction or exponent makes it floating even when whole, as in 1e2, and so does "-0", since an
// integer would lose the sign.
TEST(JsonReader, ClassifiesNumbers) {
  // The two exponents of twenty digits do not fit a 64-bit integer themselves. They must still
  // give zero: 123e-99999999999999999999 by underflow, 0e99999999999999999999 because its digits
  // are zero.
  const std::vector<NumberCase> cases = {
      {"0", num(0)},
      {"-1", num(-1)},
      {"9223372036854775807", num(std::numeric_limits<std::int64_t>::max())},
      {"9223372036854775808", Value::uinteger(9223372036854775808ull)},
      {"18446744073709551615", Value::uinteger(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", flt(18446744073709551616.0)},
      {"99999999999999999999", flt(1e20)},
      {"123456789012345678901234567890", flt(1.2345678901234568e29)},
      {"-9223372036854775808", num(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", flt(-9223372036854775809.0)},
      {"-18446744073709551616", flt(-18446744073709551616.0)},
      {"-0", flt(-0.0)},
      {"-0.0", flt(-0.0)},
      {"0.0", flt(0.0)},
      {"1.0", flt(1.0)},
      {"1e2", flt(100.0)},
      {"1E+2", flt(100.0)},
      {"-2.5e-3", flt(-0.0025)},
      {"0.1", flt(0.1)},
      {"4.9e-324", flt(4.9e-324)},
      {"1.7976931348623157e308", flt(1.7976931348623157e308)},
      // Underflow is zero with the number's sign; only overflow fails.
      {"1e-400", flt(0.0)},
      {"-1e-400", flt(-0.0)},
      {"0." + std::string(400, '0') + "1", flt(0.0)},
      {"123e-99999999999999999999", flt(0.0)},
      {"0e99999999999999999999", flt(0.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = read(c.text);
    ASSERT_TRUE(result) << result.error().message();
    // Checks form and sign as well as amount: reading "1.0" as the integer 1, or "-1e-400" as
    // positive zero, fails here.
    EXPECT_EQ(*result, c.expected);
  }
}

// `message` is the full text with its position, so changing the wording or the place of an error
// means changing this table.
struct Rejected {
  std::string text;
  std::string message;
};

// Positions count from 1, and an error at the end of input lies one past the last character: "[1,"
// gives column 4. An unterminated string is reported at its opening quote, a bad escape at its
// backslash, a number out of range at its first character, a missing digit where the digit was
// due, and a trailing comma at the comma even if the bracket is on a later line.
TEST(JsonReader, RejectsWithDescriptionAndPosition) {
  // Texts with a raw NUL need the `s` suffix, or they would be cut at the NUL. The no-break space
  // case is split into two literals because a hex escape takes in every hex digit after it, and
  // would swallow the 1.
  const std::vector<Rejected> cases = {
      {"", "unexpected end of input at line 1 column 1"},
      {"  \n  ", "unexpected end of input at line 2 column 3"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{:1}", "expected a key in double quotes or `}`, found `:` at line 1 column 2"},
      {R"({"a":1,,"b":2})", "expected a key in double quotes, found `,` at line 1 column 8"},
      {"[1,,2]", "expected a value, found `,` at line 1 column 4"},
      {R"({"a":]})", "expected a value, found `]` at line 1 column 6"},
      {"]", "expected a value, found `]` at line 1 column 1"},
      {R"({"a":tru})", "expected a value, found `tru` at line 1 column 6"},
      {"[True]", "expected a value, found `True` at line 1 column 2"},
      {"[NaN]", "expected a value, found `NaN` at line 1 column 2"},
      {"[.5]", "expected a value, found `.` at line 1 column 2"},
      {"[+1]", "expected a value, found `+` at line 1 column 2"},
      {"[/]", "expected a value, found `/` at line 1 column 2"},
      {"[1/2]", "expected `,` or `]` at line 1 column 3"},
      {R"({"a":1} x)", "trailing characters after the value at line 1 column 9"},
      {"{}{}", "trailing characters after the value at line 1 column 3"},
      {"[1,", "unexpected end of input at line 1 column 4"},
      {R"({"a":1)", "unexpected end of input at line 1 column 7"},
      {R"({"a")", "unexpected end of input at line 1 column 5"},
      {R"({"a":)", "unexpected end of input at line 1 column 6"},
      {R"(["abc)", "unterminated string at line 1 column 2"},
      {R"(["abc\)", "unterminated string at line 1 column 2"},
      // Likely mistakes are named where the reader stops on them: trailing
      // commas, comments, single quotes, unquoted keys.
      {R"({"a": 1,})", "trailing comma before `}`: JSON allows none at line 1 column 8"},
      {"{\"a\": 1,\n}", "trailing comma before `}`: JSON allows none at line 1 column 8"},
      {"[1, 2,]", "trailing comma before `]`: JSON allows none at line 1 column 6"},
      {"[[1,\r\n\t]]", "trailing comma before `]`: JSON allows none at line 1 column 4"},
      {"{\n  \"a\": 1,\n  \"b\": 2,\n}", "trailing comma before `}`: JSON allows none at line 3 column 9"},
      {"// c\n{}", "`//` comment: JSON allows none at line 1 column 1"},
      {"/* c */ {}", "`/*` comment: JSON allows none at line 1 column 1"},
      {R"({"a": # c
1})", "`#` comment: JSON allows none at line 1 column 7"},
      {"[1, /* c */ 2]", "`/*` comment: JSON allows none at line 1 column 5"},
      {"[1,\n // c\n]", "`//` comment: JSON allows none at line 2 column 2"},
      {"{ // c\n\"a\": 1}", "`//` comment: JSON allows none at line 1 column 3"},
      {R"({"a": 1, # c
"b": 2})", "`#` comment: JSON allows none at line 1 column 10"},
      {"{\"a\": 1 // c\n}", "`//` comment: JSON allows none at line 1 column 9"},
      {"[1 # c\n]", "`#` comment: JSON allows none at line 1 column 4"},
      {R"({"a" /* c */ : 1})", "`/*` comment: JSON allows none at line 1 column 6"},
      {"{} // end", "`//` comment: JSON allows none at line 1 column 4"},
      {R"({"a": 'x'})", "string in single quotes: JSON needs double quotes at line 1 column 7"},
      {"['x']", "string in single quotes: JSON needs double quotes at line 1 column 2"},
      {"{'a': 1}", "key in single quotes: JSON needs double quotes at line 1 column 2"},
      {R"({"a": 1, 'b': 2})", "key in single quotes: JSON needs double quotes at line 1 column 10"},
      {"{a: 1}", "unquoted key `a`: JSON needs double quotes at line 1 column 2"},
      {R"({"a": 1, max-size: 2})", "unquoted key `max-size`: JSON needs double quotes at line 1 column 10"},
      {"{\n  _id1: 1}", "unquoted key `_id1`: JSON needs double quotes at line 2 column 3"},
      // Strings.
      {R"({"a":"\q"})", "invalid escape `\\q` at line 1 column 7"},
      {"[\"\\\x01\"]", "invalid escape: `\\` followed by U+0001 at line 1 column 3"},
      {R"(["\u12"])", "expected four hexadecimal digits after `\\u` at line 1 column 3"},
      {R"(["\u12G4"])", "expected four hexadecimal digits after `\\u` at line 1 column 3"},
      {R"(["\ud800"])", "lone surrogate `\\ud800` at line 1 column 3"},
      {R"(["\udc00"])", "lone surrogate `\\udc00` at line 1 column 3"},
      {R"(["x\uD800\u0041"])", "lone surrogate `\\uD800` at line 1 column 4"},
      {R"(["\ud800\ud800"])", "lone surrogate `\\ud800` at line 1 column 3"},
      {R"(["\ude00\ud83d"])", "lone surrogate `\\ude00` at line 1 column 3"},
      {"[\"a\x01\"]", "control character U+0001 in string at line 1 column 4"},
      {"[\"a\tb\"]", "control character U+0009 in string at line 1 column 4"},
      {"[\"a\nb\"]", "control character U+000A in string at line 1 column 4"},
      {"[\"\x7f\x1f\"]", "control character U+001F in string at line 1 column 4"},
      // NUL bytes anywhere.
      {"[\"a\0\"]"s, "control character U+0000 in string at line 1 column 4"},
      {"[\0]"s, "expected a value, found U+0000 at line 1 column 2"},
      {"{}\0"s, "trailing characters after the value at line 1 column 3"},
      {"\0{}"s, "expected a value, found U+0000 at line 1 column 1"},
      // Bytes that are not UTF-8, and characters that are but do not belong.
      {"[\"\xff\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"ab\xc3\"]", "invalid UTF-8 in string at line 1 column 5"},
      {"[\"\xc0\x80\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"\xed\xa0\x80\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"\xf4\x90\x80\x80\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"é€\x80\"]", "invalid UTF-8 in string at line 1 column 5"},
      {"[\xff]", "invalid UTF-8 at line 1 column 2"},
      {"\xef\xbb\xbf{}", "expected a value, found a byte order mark (U+FEFF) at line 1 column 1"},
      {"[\xc2\xa0" "1]", "expected a value, found `\xc2\xa0` (U+00A0) at line 1 column 2"},
      // Columns count characters, lines count line feeds.
      {"{\n  \"é😀\": x}", "expected a value, found `x` at line 2 column 9"},
      {"[1,\r\n 2,\r\n 3 4]", "expected `,` or `]` at line 3 column 4"},
      // Numbers.
      {"[-]", "expected a digit after `-` at line 1 column 3"},
      {"[-x]", "expected a digit after `-` at line 1 column 3"},
      {"[01]", "number with a leading zero at line 1 column 2"},
      {"[-012]", "number with a leading zero at line 1 column 3"},
      {"[1.]", "expected a digit after `.` at line 1 column 4"},
      {"[1.e5]", "expected a digit after `.` at line 1 column 4"},
      {"[1e]", "expected a digit in the exponent at line 1 column 4"},
      {"[1e+]", "expected a digit in the exponent at line 1 column 5"},
      {"[1.5x]", "expected `,` or `]` at line 1 column 5"},
      {"[0x10]", "expected `,` or `]` at line 1 column 3"},
      {"[1e309]", "number out of range at line 1 column 2"},
      {"[-1.5e99999999999999999999]", "number out of range at line 1 column 2"},
      {"[1" + std::string(400, '0') + "]", "number out of range at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = read(c.text);
    // Must come before `error()`, which has meaning only for a failed result.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

// Writes the openers and then the closers with nothing between: depth 2 with brackets gives
// "[[]]". With an opener such as `{"a":` the innermost value is missing, so callers insert one at
// depth times the opener's length.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonReader, NestsAtMost127Levels) {
  EXPECT_TRUE(read(nested(127, "[", "]")));
  // The opener is five bytes long, so offset 126 * 5 is just after the last one. The `{}` put
  // there is level 127, the deepest allowed.
  auto objects = read(nested(126, "{\"a\":", "}").insert(126 * 5, "{}"));
  ASSERT_TRUE(objects) << objects.error().message();
  const Value* v = &*objects;
  // Starts at 1 for the root and grows by one per step inward; the empty innermost object ends the
  // walk after 126 steps.
  std::size_t depth = 1;
  while (!v->unchecked_object().empty()) {
    v = &v->unchecked_object().value_at(0);
    ++depth;
  }
  EXPECT_EQ(depth, 127u);

  auto arrays = read(nested(128, "[", "]"));
  ASSERT_FALSE(arrays);
  // The error falls on the bracket that opens level 128, which is also column 128.
  EXPECT_EQ(arrays.error().message(), "nesting deeper than 127 levels at line 1 column 128");

  // Objects and arrays share one limit: 64 of each make 128 levels. The objects' openers fill 64 *
  // 5 = 320 columns, so the 64th bracket is at column 384.
  auto mixed = read(nested(64, "{\"a\":", "}").insert(64 * 5, nested(64, "[", "]")));
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message(), "nesting deeper than 127 levels at line 1 column 384");

  // Far deeper input fails the same way, without using the call stack.
  auto huge = read(std::string(1'000'000, '['));
  // None of the brackets is closed, yet the error is the depth and not the end of input: reading
  // stops at the 128th.
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "nesting deeper than 127 levels at line 1 column 128");
}

TEST(JsonReader, DamagedDocumentsFailCleanly) {
  // Every proper prefix and a set of single-byte corruptions of a document
  // using every construct: each either parses or fails with a position inside
  // the text. Under the sanitizers this also checks that nothing reads past
  // the end.
  const std::string doc =
      "{\"name\": \"caf\xc3\xa9 \\u00e9\\ud83d\\ude00\\n\", \"n\": [0, -12, 3.5e-2, 18446744073709551615, "
      "-0, 1e400],\n \"t\": true, \"f\": false, \"z\": null, \"o\": {\"\": {}}}";
  auto check = [](const std::string& text) {
    auto result = read(text);
    if (result) return;
    const ReadError& e = result.error();
    EXPECT_GE(e.line, 1u);
    EXPECT_LE(e.line, 2u);
    EXPECT_GE(e.column, 1u);
    EXPECT_LE(e.column, text.size() + 1);
    EXPECT_FALSE(e.description.empty());
  };
  // Starts with the empty text and stops one byte short of the whole. Each prefix is a string of
  // its own, so a read past its end does not simply meet the rest of the document.
  for (std::size_t n = 0; n < doc.size(); ++n) {
    SCOPED_TRACE(n);
    check(doc.substr(0, n));
  }
  // Structural characters, parts of numbers and strings, a NUL, and three bytes that break UTF-8:
  // a lone continuation byte, one that never occurs, and a lead byte missing its follower.
  const char replacements[] = {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', 'e', '-', '\x80', '\xff', '\xc3'};
  for (std::size_t i = 0; i < doc.size(); ++i) {
    for (char r : replacements) {
      // Starts from the intact document each time, so that a text carries a single damaged byte.
      std::string text = doc;
      text[i] = r;
      SCOPED_TRACE(i);
      check(text);
    }
  }
}

TEST(JsonReader, ErrorMessageJoinsDescriptionAndPosition) {
  // The parentheses around the first argument are needed: the preprocessor does not treat braces
  // as grouping, and would split the macro's arguments at the commas inside them.
  EXPECT_EQ((ReadError{"expected `:`", 3, 14}.message()), "expected `:` at line 3 column 14");
}

}  // namespace
}  // namespace plyx::json
