// What the JSON Schema Test Suite does not cover: numbers compared exactly
// whatever their form, TOML date-times seen as the strings they print as,
// the ECMA-262 pattern syntax on RE2, violations as data with their origins,
// and cost on hostile inputs.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plyx/env.hpp"
#include "plyx/hints.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/schema.hpp"
#include "check/schema/regex.hpp"
#include "check/schema/uri.hpp"

#include <re2/re2.h>

namespace plyx {
namespace {

Document document(std::string name, std::string text, std::vector<std::string> set = {}) {
  Request request;
  request.layers.push_back(Source::in_memory(std::move(name), std::move(text)));
  for (const std::string& s : set) request.set.push_back(*PathLeaf::from_str(s));
  request.track_origins = true;
  MapEnv env;
  auto built = build(request, env);
  EXPECT_TRUE(built.has_value()) << built.error().text();
  return std::move(*built);
}

Schema schema(std::string_view json, SchemaOptions options = {}) {
  auto compiled = Schema::compile(json_or_string(json), options);
  EXPECT_TRUE(compiled.has_value()) << compiled.error().text();
  return std::move(*compiled);
}

struct Case {
  const char* schema;
  const char* document;  // a JSON or TOML text, by `name`
  const char* name;
  bool valid;
};

void run(const Case& c, SchemaOptions options = {}) {
  Document d = document(c.name, c.document);
  auto violations = schema(c.schema, options).validate(d);
  ASSERT_TRUE(violations.has_value()) << violations.error().text();
  EXPECT_EQ(violations->empty(), c.valid) << c.schema << " against " << c.document;
}

// Integers beyond 2^53 and unsigned ones beyond 2^63 compare exactly, never
// through a double; -0 is 0; a float with an integral value is an integer
// from draft-06 on only.
TEST(Schema, NumbersCompareExactly) {
  const Case cases[] = {
      {R"({"properties": {"n": {"maximum": 9007199254740993}}})", R"({"n": 9007199254740993})", "a.json", true},
      {R"({"properties": {"n": {"maximum": 9007199254740993}}})", R"({"n": 9007199254740994})", "a.json", false},
      {R"({"properties": {"n": {"exclusiveMinimum": 9007199254740992}}})", R"({"n": 9007199254740993})", "a.json",
       true},
      {R"({"properties": {"n": {"const": 18446744073709551615}}})", R"({"n": 18446744073709551615})", "a.json", true},
      {R"({"properties": {"n": {"const": 18446744073709551615}}})", R"({"n": 18446744073709551614})", "a.json",
       false},
      {R"({"properties": {"n": {"maximum": 1e19}}})", R"({"n": 18446744073709551615})", "a.json", false},
      {R"({"properties": {"n": {"minimum": 1.5}}})", R"({"n": 1})", "a.json", false},
      {R"({"properties": {"n": {"maximum": 9223372036854775807.0}}})", R"({"n": 9223372036854775807})", "a.json",
       true},
      {R"({"properties": {"n": {"multipleOf": 3}}})", R"({"n": 9223372036854775807})", "a.json", false},
      {R"({"properties": {"n": {"multipleOf": 5}}})", R"({"n": 18446744073709551615})", "a.json", true},
      {R"({"properties": {"n": {"const": 0}}})", R"({"n": -0})", "a.json", true},
      {R"({"properties": {"n": {"enum": [-0.0]}}})", R"({"n": 0})", "a.json", true},
      {R"({"properties": {"n": {"type": "integer"}}})", R"({"n": 1.0})", "a.json", true},
      {R"({"$schema": "http://json-schema.org/draft-04/schema#", "properties": {"n": {"type": "integer"}}})",
       R"({"n": 1.0})", "a.json", false},
      {R"({"properties": {"n": {"uniqueItems": true}}})", R"({"n": [1, 1.0]})", "a.json", false},
      {R"({"properties": {"n": {"uniqueItems": true}}})", R"({"n": [9007199254740993, 9007199254740992]})", "a.json",
       true},
      {R"({"properties": {"n": {"uniqueItems": true}}})", R"({"n": [{"a": 1, "b": 2}, {"b": 2, "a": 1.0}]})",
       "a.json", false},
      {R"({"properties": {"n": {"type": "integer", "maximum": 9223372036854775807}}})", "n = 9223372036854775807",
       "a.toml", true},
  };
  for (const Case& c : cases) run(c);
}

// A TOML date-time is the string JSON prints it as: its type, length,
// pattern, format and equality are a string's.
TEST(Schema, TomlDatetimesAreStrings) {
  const Case cases[] = {
      {R"({"properties": {"t": {"type": "string", "maxLength": 20}}})", "t = 1979-05-27T07:32:00Z", "a.toml", true},
      {R"({"properties": {"t": {"maxLength": 19}}})", "t = 1979-05-27T07:32:00Z", "a.toml", false},
      {R"({"properties": {"t": {"pattern": "Z$"}}})", "t = 1979-05-27T07:32:00Z", "a.toml", true},
      {R"({"properties": {"t": {"format": "date-time"}}})", "t = 1979-05-27T00:32:00.5-07:00", "a.toml", true},
      {R"({"properties": {"t": {"format": "date-time"}}})", "t = 1979-05-27T07:32:00", "a.toml", false},
      {R"({"properties": {"t": {"format": "date"}}})", "t = 1979-05-27", "a.toml", true},
      {R"({"properties": {"t": {"format": "time"}}})", "t = 07:32:00", "a.toml", false},
      {R"({"properties": {"t": {"const": "1979-05-27"}}})", "t = 1979-05-27", "a.toml", true},
      {R"({"properties": {"t": {"type": "object"}}})", "t = 1979-05-27", "a.toml", false},
      {R"({"properties": {"t": {"uniqueItems": true}}})", "t = [1979-05-27, \"1979-05-27\"]", "a.toml", false},
  };
  SchemaOptions formats;
  formats.assert_formats = true;
  for (const Case& c : cases) run(c, formats);
}

// ECMA-262's syntax as RE2 runs it: classes keep their ECMA meaning, and what
// RE2 cannot run is refused with the reason.
TEST(Schema, PatternsKeepTheirEcmaMeaning) {
  struct Match {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Match matches[] = {
      {"^\\d+$", "0123", true},
      {"^\\d+$", "\xD9\xA1\xD9\xA2", false},  // Arabic-Indic digits are not \d
      {"^\\w+$", "\xC3\xA9t\xC3\xA9", false},  // \w is ASCII
      {"^\\s$", "\xC2\xA0", true},            // \s holds no-break space
      {"^\\S$", "\xE2\x80\xA8", false},       // and the line separator
      {"^.$", "\n", false},
      {"^abc$", "abc\n", false},              // $ is the end of the text only
      {"^[^]$", "\n", true},
      {"^\\u00e9$", "\xC3\xA9", true},
      {"^\\ud83d\\ude00$", "\xF0\x9F\x98\x80", true},  // a surrogate pair is one character
      {"^a\\/b$", "a/b", true},
      {"^\\p{Letter}+$", "\xC3\xA9t\xC3\xA9", true},
      {"^(?<year>\\d{4})$", "2026", true},
      {"[\\b]", "\b", true},
      {"^\\cJ$", "\n", true},
      // Plain text, perhaps anchored, is compared without RE2: the same answers.
      {"^svc-", "svc-1", true},
      {"^svc-", "a-svc-1", false},
      {"-dev$", "api-dev", true},
      {"-dev$", "api-dev\n", false},
      {"ex\\.com", "www.ex.com/", true},
      {"ex\\.com", "exacom", false},
      {"^$", "", true},
      {"^$", "x", false},
      {"", "anything", true},
      {"a\\\\$", "a\\", true},  // an escaped backslash, then the end
  };
  for (const Match& m : matches) {
    auto pattern = schema::Pattern::compile(m.pattern);
    ASSERT_TRUE(pattern.has_value()) << m.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->search(m.text), m.matches) << m.pattern;
  }
  struct Refused {
    const char* pattern;
    const char* reason;
  };
  const Refused refused[] = {
      {"^(?=a)", "lookahead is not supported"},
      {"(?<!a)b", "lookbehind is not supported"},
      {"(a)\\1", "backreferences are not supported"},
      {"(?<x>a)\\k<x>", "backreferences are not supported"},
      {"[a", "a character class is not closed"},
  };
  for (const Refused& r : refused) {
    auto pattern = schema::Pattern::compile(r.pattern);
    ASSERT_FALSE(pattern.has_value()) << r.pattern;
    EXPECT_EQ(pattern.error(), r.reason);
  }
}

// Patterns of ASCII characters and classes, each perhaps repeated, are
// matched without RE2: every answer must be RE2's on the same translation.
TEST(Schema, SimplePatternsAnswerAsRe2Does) {
  const char* patterns[] = {
      "^[a-z-]+-[0-9]+$", "^[0-9]+Mi$", "[A-Z]{2,3}\\d", "^a?b*c+$", "^x{3}$", "^x{2,}y$", "^x{0}y$",
      "^\\w+@\\w+\\.com$", "ab*c", "^[-+]?\\d{1,3}$", "[\\d-z]", "^[a-c]{1,2}[x-z]?$", "z$", "^\\.\\*$",
  };
  const char* texts[] = {
      "", "a", "ab-12", "db-0", "-1", "api-gateway-7", "api-gateway-", "API-1", "512Mi", "Mi", "0Mi ", "AB1",
      "xABC9x", "AB", "bc", "c", "abbbccc", "ac", "xxx", "xxxx", "xx", "xxy", "xy", "y", "me@ex.com",
      "me@ex.comm", "abbbbc", "+123", "-1234", "5", "-", "z", "q", "ab", "aaz", "abcx", "\xC3\xA9z",
      "db-\xD9\xA1", ".*", "x\n", "ab-12\n",
  };
  for (const char* p : patterns) {
    ASSERT_TRUE(schema::positions_of(p).has_value()) << p;
    auto pattern = schema::Pattern::compile(p);
    ASSERT_TRUE(pattern.has_value()) << p;
    auto translated = schema::translate_pattern(p);
    ASSERT_TRUE(translated.has_value()) << p;
    RE2 re(*translated);
    for (const char* t : texts) EXPECT_EQ(pattern->search(t), RE2::PartialMatch(t, re)) << p << " on " << t;
  }
  // Other forms are left to RE2.
  for (const char* p : {"^(a|b)$", "^.+$", "[^a]", "\\s", "a+?", "^\u00e9$", "a{2}{3}", "[]", "x{,2}"}) {
    EXPECT_FALSE(schema::positions_of(p).has_value()) << p;
  }
}

// Each violation as data: the path, the value's origin and what it
// overrode, the keyword and its place in the schema, in document order.
TEST(Schema, ViolationsAsData) {
  Document d = document("base.json", "{\"servers\": [{\"port\": 1}, {\"port\": 99999}],\n \"name\": 5}",
                        {"servers=[{\"port\": 0}]"});
  Schema s = schema(R"({"required": ["owner"],
                        "properties": {"servers": {"items": {"properties": {"port": {"minimum": 1}}}},
                                       "name": {"type": "string"}}})");
  auto violations = s.validate(d);
  ASSERT_TRUE(violations.has_value());
  ASSERT_EQ(violations->size(), 3u);
  const Violation& missing = (*violations)[0];
  EXPECT_EQ(missing.path, "");
  EXPECT_EQ(missing.keyword, "required");
  EXPECT_EQ(missing.message, "required key \"owner\" is missing");
  // servers comes before name in the document.
  const Violation& set = (*violations)[1];
  EXPECT_EQ(set.path, "servers[0].port");
  EXPECT_EQ(set.message, "expected at least 1");
  EXPECT_EQ(set.schema_place.source, "schema");
  ASSERT_TRUE(set.origin.has_value());
  EXPECT_EQ(d.layers()[set.origin->place.layer].kind, LayerInfo::Kind::Set);
  const Violation& name = (*violations)[2];
  EXPECT_EQ(name.path, "name");
  EXPECT_EQ(name.value, "5");
  EXPECT_EQ(name.keyword, "type");
  ASSERT_TRUE(name.origin.has_value());
  EXPECT_EQ(d.layers()[name.origin->place.layer].name, "base.json");
  EXPECT_EQ(name.origin->place.line, 2u);
  EXPECT_EQ(name.origin->place.column, 10u);
}

// One compiled schema validates many documents, from several threads.
TEST(Schema, OneSchemaManyDocumentsAndThreads) {
  Schema s = schema(R"({"properties": {"n": {"type": "integer", "maximum": 10}}})");
  std::vector<std::thread> threads;
  std::vector<int> invalid(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) {
        Value v = json_or_string("{\"n\": " + std::to_string(k % 20) + "}");
        invalid[static_cast<std::size_t>(t)] += s.accepts(v).value() ? 0 : 1;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n : invalid) EXPECT_EQ(n, 90);
}

// uniqueItems over 100,000 elements: compared pairwise this is five billion
// comparisons; by hashing, a sort.
TEST(Schema, UniqueItemsOnManyElementsIsNotQuadratic) {
  std::string big = "[";
  for (int k = 0; k < 100000; ++k) big += std::to_string(k) + ",";
  std::string repeated = big + "99999.0]";
  big += "100000]";
  Schema s = schema(R"({"uniqueItems": true})");
  EXPECT_TRUE(s.accepts(json_or_string(big)).value());
  auto violations = s.validate(json_or_string(repeated));
  ASSERT_TRUE(violations.has_value());
  ASSERT_EQ(violations->size(), 1u);
  EXPECT_EQ((*violations)[0].message, "expected unique elements; [100000] repeats [99999]");
}

// A loop through $dynamicRef that comes back without looking into the value
// is refused when the schema is compiled, at the reference.
TEST(Schema, ReferenceLoopIsRefused) {
  auto compiled = Schema::compile(json_or_string(R"({"$id": "https://example.com/a", "$dynamicAnchor": "x",
                        "anyOf": [{"type": "string"}, {"$ref": "#/$defs/b"}],
                        "$defs": {"b": {"$dynamicRef": "#x"}}})"));
  ASSERT_FALSE(compiled.has_value());
  EXPECT_EQ(compiled.error().text(),
            "schema: the schema refers back to itself without looking into the value, which would never end");
}

// A value is checked against a schema of scalar checks without entering it,
// through plain references and `false` too; the verdict and the violations
// must agree with each other and with the schema.
TEST(Schema, ScalarSchemasThroughReferences) {
  constexpr const char* kSchema = R"({
    "$defs": {"port": {"type": "integer", "minimum": 1, "maximum": 65535},
              "alias": {"$ref": "#/$defs/port"}, "never": false},
    "properties": {"port": {"$ref": "#/$defs/alias"}, "off": {"$ref": "#/$defs/never"},
                   "ratio": {"minimum": 0, "maximum": 1}},
    "additionalProperties": {"type": "string"}})";
  struct Row {
    const char* document;
    std::size_t violations;
  };
  const Row rows[] = {
      {R"({"port": 80, "ratio": 0.5, "name": "a"})", 0},
      {R"({"port": 70000})", 1},
      {R"({"port": "80", "ratio": 1.5})", 2},
      {R"({"ratio": -0.0, "other": 1})", 1},
      {R"({"off": null})", 1},
      {R"({"ratio": 9007199254740993})", 1},
      {R"({"ratio": 1.0000000000000002})", 1},
  };
  Schema compiled = schema(kSchema);
  for (const Row& row : rows) {
    Document d = document("d.json", row.document);
    auto violations = compiled.validate(d);
    ASSERT_TRUE(violations.has_value());
    EXPECT_EQ(violations->size(), row.violations) << row.document;
    EXPECT_EQ(*compiled.accepts(d.root()), row.violations == 0) << row.document;
  }
}

// An object of many properties finds each through its table, keys that
// differ only inside their middle included; others go to
// additionalProperties.
TEST(Schema, ManyPropertiesEachFound) {
  std::string properties;
  std::string valid;
  const char* keys[] = {"a1xya", "a2xya", "a3xya", "axx1a", "axx2a", "b", "bb", "", "name", "port", "tags", "x.y"};
  for (std::string key : keys) {
    std::string separator = properties.empty() ? "" : ", ";
    properties.append(separator).append("\"" + key + "\": {\"const\": \"" + key + "!\"}");
    valid.append(separator).append("\"" + key + "\": \"" + key + "!\"");
  }
  valid = "{" + valid + "}";
  Schema compiled = schema("{\"properties\": {" + properties + "}, \"additionalProperties\": false}");
  EXPECT_TRUE(compiled.validate(document("v.json", valid))->empty());
  for (const char* key : keys) {
    std::string wrong = "{\"" + std::string(key) + "\": \"other\"}";
    auto found = compiled.validate(document("w.json", wrong));
    ASSERT_EQ(found->size(), 1u) << key;
    EXPECT_EQ((*found)[0].keyword, "const") << key;
  }
  auto extra = compiled.validate(document("e.json", R"({"a4xya": 1})"));
  ASSERT_EQ(extra->size(), 1u);
  EXPECT_EQ((*extra)[0].message, "key \"a4xya\" is not allowed");
}

// A reference that nothing answers names how the caller maps URIs to
// folders in the caller's own words; the message stays the same.
TEST(Schema, UnresolvedReferenceHelpInEachFrontEndsWords) {
  auto compiled = Schema::compile(json_or_string(R"({"$ref": "https://example.com/port.json"})"));
  ASSERT_FALSE(compiled.has_value());
  const std::string message =
      "schema: cannot resolve the reference `https://example.com/port.json`: nothing is fetched; it must be within "
      "the schema, a file beside it, a bundled meta-schema, or mapped to a directory";
  EXPECT_EQ(compiled.error().text(), message + " (SchemaOptions::maps, RequestOptions::schema_maps)");
  for (std::string_view words : {" (--schema-map)", " (schemaMaps)"}) {
    HelpWords front_end;
    front_end.schema_maps = words;
    Error told = with_help(compiled.error(), front_end);
    EXPECT_EQ(told.message(), message);
    EXPECT_TRUE(told.text().starts_with(message) && told.text().ends_with(words)) << told.text();
    EXPECT_EQ(told.text().size(), message.size() + words.size());
  }
  // Any other error of a schema keeps what it had.
  auto other = Schema::compile(json_or_string(R"({"type": 3})"));
  ASSERT_FALSE(other.has_value());
  HelpWords any;
  any.schema_maps = " (x)";
  EXPECT_EQ(with_help(other.error(), any).text(), other.error().text());
}

// A reference reaches a file only within the folder it starts from, however
// the path is spelled once its escapes are decoded.
TEST(Schema, ReferencedFilesStayInTheirFolder) {
  struct Folder {
    std::string_view folder;
    std::string_view path;
    bool inside;
  };
  const Folder cases[] = {
      {"/s/", "/s/a.json", true},
      {"/s/", "/s/sub/a.json", true},
      {"/s/", "/s/..a.json", true},
      {"/s/", "/s/../a.json", false},
      {"/s/", "/s/sub/../../a.json", false},
      {"/s/", "/s/sub/..", false},
      {"/s/", "/other/a.json", false},
      {"/s/", "/s", false},
      {"/s/", std::string_view("/s/a\0/../x", 10), false},
      {"vendor/", "vendor//etc/passwd", true},  // vendor/etc/passwd
      {"", "a.json", true},
      {"", "/etc/passwd", false},
      {"", "../a.json", false},
  };
  for (const Folder& c : cases) EXPECT_EQ(schema::inside(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

}  // namespace
}  // namespace plyx
