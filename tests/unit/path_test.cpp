/*
 * Checks the path syntax from text to lookup: path text is parsed into key and index segments,
 * segments are rendered back to text, overrides are split into path and value, and segments are
 * followed through a value tree. Most tests run tables of cases through the parser, then compare
 * either the rendered segments or the error's kind and path. Rendering is thus both under test and
 * the yardstick for parsing, so a change to it can fail the parser's tables too.
 */
#include "plyx/path.hpp"

#include "layers/path.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace plyx {
namespace {

// One row of a parser table. An empty rendered text marks a row that must fail, and only then is
// the error kind compared, so a failing row has to name its kind.
struct ParseCase {
  std::string text;
  std::string rendered;  // of the parsed path; empty when it fails
  PathError::Case error = PathError::Case::MissingEquals;
};

// Scanning goes left to right and the leftmost fault decides: `a..b[x]` is an empty segment,
// `a[x]..b` a bad index. Indices are digits only and must fit 64 bits, so 18446744073709551615
// passes and one more fails. An index needs a key before it, which is why `[0].a` is an empty
// segment.
TEST(RefPath, Grammar) {
  using C = PathError::Case;
  const ParseCase cases[] = {
      {"a", "a"},
      {"a.b", "a.b"},
      {"servers[0].host", "servers[0].host"},
      {"m[1][2]", "m[1][2]"},
      {"a b.c:d", "a b.c:d"},
      {"env:HOME", "env:HOME"},
      {"a[007]", "a[7]"},
      {"a[18446744073709551615]", "a[18446744073709551615]"},
      {"a .b", "a .b"},
      {"", "", C::EmptyPath},
      {".a", "", C::EmptySegment},
      {"a.", "", C::EmptySegment},
      {"a..b", "", C::EmptySegment},
      {"a.[0]", "", C::EmptySegment},
      {"[0].a", "", C::EmptySegment},
      {"a..b[x]", "", C::EmptySegment},
      {"]", "", C::BadIndex},
      {"a]", "", C::BadIndex},
      {"a]b", "", C::BadIndex},
      {"a[", "", C::BadIndex},
      {"a[]", "", C::BadIndex},
      {"a[x]", "", C::BadIndex},
      {"a[-1]", "", C::BadIndex},
      {"a[+1]", "", C::BadIndex},
      {"a[ 1]", "", C::BadIndex},
      {"a[1", "", C::BadIndex},
      {"a[12", "", C::BadIndex},
      {"a[0]b", "", C::BadIndex},
      {"a[0]]", "", C::BadIndex},
      {"a[18446744073709551616]", "", C::BadIndex},
      {"a[x]..b", "", C::BadIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = RefPath::from_str(c.text);
    if (!c.rendered.empty()) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(render_path(parsed->segs), c.rendered);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().kind, c.error);
      EXPECT_EQ(parsed.error().path, c.error == C::EmptyPath ? "" : c.text);
    }
  }
}

TEST(RefPath, Messages) {
  EXPECT_EQ(RefPath::from_str("").error().message(), "empty path");
  EXPECT_EQ(RefPath::from_str("a.").error().message(), "empty segment in path `a.`");
  EXPECT_EQ(RefPath::from_str("a[x]").error().message(), "malformed index in path `a[x]`");
  // The message is rendered from the parsed segments, not quoted from the input, so `a[00]` is
  // reported as `a[0]`.
  auto keys = std::move(*RefPath::from_str("a[00]")).try_into_keys();
  ASSERT_FALSE(keys.has_value());
  EXPECT_EQ(keys.error().message(), "`a[0]` contains an array index; merge paths take keys only");
  EXPECT_EQ(keys.error().to_error().kind(), ErrorKind::IndexInKeyPath);
  EXPECT_EQ(*std::move(*RefPath::from_str("a.b")).try_into_keys(), (std::vector<std::string>{"a", "b"}));
}

TEST(RenderPath, KeysAndIndices) {
  EXPECT_EQ(render_path(SegList{Seg::key("a"), Seg::index(0), Seg::key("b")}), "a[0].b");
  EXPECT_EQ(render_path(SegList{Seg::index(3), Seg::key("x")}), "[3].x");
  EXPECT_EQ(render_path(SegList{}), "");
}

// A key the plain form cannot carry is shown quoted, so that every path
// shown reads back; plain keys, quotes and backslashes in them included,
// are shown as they are.
TEST(RenderPath, QuotesWhatThePlainFormCannotCarry) {
  struct Case {
    SegList segs;
    std::string rendered;
  };
  const Case cases[] = {
      {{Seg::key("a"), Seg::key("")}, R"(a[""])"},
      {{Seg::key(""), Seg::key("x")}, R"([""].x)"},
      {{Seg::key("editor.tabSize")}, R"(["editor.tabSize"])"},
      {{Seg::key("versions"), Seg::key("v1.2"), Seg::index(0), Seg::key("tags")}, R"(versions["v1.2"][0].tags)"},
      {{Seg::key("a[0]"), Seg::key("b]")}, R"(["a[0]"]["b]"])"},
      {{Seg::key("say \"hi\""), Seg::key("C:\\x")}, R"(say "hi".C:\x)"},
      {{Seg::key("q\".\\")}, R"(["q\".\\"])"},
  };
  for (const Case& c : cases) {
    std::string rendered = render_path(c.segs);
    EXPECT_EQ(rendered, c.rendered);
    auto back = RefPath::from_str(rendered, PathForm::Quoted);
    ASSERT_TRUE(back.has_value()) << rendered;
    // Segments are compared, not text, because a key spelled `a[0]` and a key `a` followed by
    // index 0 must stay different.
    EXPECT_EQ(back->segs, c.segs) << rendered;
  }
}

TEST(RefPath, QuotedKeys) {
  using C = PathError::Case;
  // Quotes that are not needed vanish on rendering, as `a["b"]` gives `a.b`. An escaped n is
  // refused, and in `["a\"]` the backslash takes the closing quote into the key, so the key never
  // ends.
  const ParseCase cases[] = {
      {R"(["a.b"])", R"(["a.b"])"},
      {R"(a["b"])", "a.b"},
      {R"(a["b.c"][0]["d"].e)", R"(a["b.c"][0].d.e)"},
      {R"([""])", R"([""])"},
      {R"(["a\"b\\c"])", R"(a"b\c)"},
      {R"(["[0]"][1])", R"(["[0]"][1])"},
      {R"(["a=b"].c)", "a=b.c"},
      {R"(["a)", "", C::BadQuotedKey},
      {R"(["a")", "", C::BadQuotedKey},
      {R"(["a"b)", "", C::BadQuotedKey},
      {R"(["a"]b)", "", C::BadQuotedKey},
      {R"(["a"]])", "", C::BadQuotedKey},
      {R"(["a\n"])", "", C::BadQuotedKey},
      {R"(["a\"])", "", C::BadQuotedKey},
      {R"(["a\)", "", C::BadQuotedKey},
      {R"(a.["b"])", "", C::EmptySegment},
      {"[0].a", "", C::EmptySegment},
      {"a[x]", "", C::BadIndex},
      {R"(a[0]x["b"])", "", C::BadIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = RefPath::from_str(c.text, PathForm::Quoted);
    if (!c.rendered.empty()) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(render_path(parsed->segs), c.rendered);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().kind, c.error);
      EXPECT_EQ(parsed.error().path, c.text);
    }
  }
  EXPECT_EQ(RefPath::from_str(R"(a["b)", PathForm::Quoted).error().message(), R"(malformed quoted key in path `a["b`)");
  // The plain form, of overrides and references, has no quoting.
  EXPECT_EQ(RefPath::from_str(R"(["a"])").error().kind, C::EmptySegment);
  // Without quoting the bracket must hold digits, so the quote is a bad index; in the line before,
  // the bracket comes with no key in front of it.
  EXPECT_EQ(RefPath::from_str(R"(a["b"])").error().kind, C::BadIndex);
  EXPECT_EQ(PathLeaf::from_str(R"(a["b"]=1)").error().kind, C::BadIndex);
}

TEST(FindOutsideQuotes, SkipsQuotedKeys) {
  EXPECT_EQ(find_outside_quotes("a=b", '='), 1u);
  EXPECT_EQ(find_outside_quotes(R"(["a=b"]=append)", '='), 7u);
  // The escaped quote at offset 4 does not close the key, so the equals sign at 5 is still inside
  // it and the one at 11 is found.
  EXPECT_EQ(find_outside_quotes(R"(["a\"=b"].c=x)", '='), 11u);
  // A quote left open hides the rest of the text, so nothing is found.
  EXPECT_EQ(find_outside_quotes(R"(["a=b)", '='), std::string_view::npos);
  EXPECT_EQ(find_outside_quotes("a[0]=b", '='), 4u);
}

// The resolver renders a reference's own path first and the steps below it
// after: they join on, and the widest index fits.
TEST(RenderPath, StepsJoinAnAlreadyRenderedPrefix) {
  std::string out = "defaults";
  append_index(out, std::numeric_limits<std::uint64_t>::max());
  append_key(out, "host");
  EXPECT_EQ(out, "defaults[18446744073709551615].host");
}

// The first equals sign ends the path, and later ones belong to the value: `url=a=b` sets url to
// `a=b`. An empty value is allowed, an empty path is not.
TEST(PathLeaf, SplitsAtTheFirstEquals) {
  auto leaf = PathLeaf::from_str("url=a=b");
  ASSERT_TRUE(leaf.has_value());
  EXPECT_EQ(render_path(leaf->path.segs), "url");
  EXPECT_EQ(leaf->value, "a=b");
  EXPECT_EQ(PathLeaf::from_str("empty=")->value, "");
  EXPECT_TRUE(PathLeaf::from_str("a[0]=1").has_value());

  EXPECT_EQ(PathLeaf::from_str("a").error().message(), "expected KEY.PATH=VALUE");
  EXPECT_EQ(PathLeaf::from_str("=5").error().message(), "empty path");
  EXPECT_EQ(PathLeaf::from_str("a.=1").error().message(), "empty segment in path `a.`");
  EXPECT_EQ(PathLeaf::from_str("a[x]=1").error().message(), "malformed index in path `a[x]`");
}

TEST(PathLeaf, AnEntryOfAListNamesItselfInItsError) {
  EXPECT_EQ(PathLeaf::from_entry("a.b=1")->value, "1");
  auto bad = PathLeaf::from_entry("port");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::PathSyntax);
  EXPECT_EQ(bad.error().message(), "invalid set entry 'port': expected KEY.PATH=VALUE");
  // An index is refused later, by the path's own error, which names it.
  EXPECT_TRUE(PathLeaf::from_entry("a[0]=1").has_value());
}

TEST(LookupPath, FollowsKeysAndIndicesOnly) {
  Map server;
  server.insert("host", Value::string("h1"));
  Map root;
  root.insert("servers", Value::array({Value::object(std::move(server))}));
  // A member named "0" tells a key from an index: `o.0` finds it, `o[0]` does not, and `servers.0`
  // does not reach into the array.
  Map digits;
  digits.insert("0", Value::integer(7));
  root.insert("o", Value::object(std::move(digits)));
  Value doc = Value::object(std::move(root));

  auto at = [&](std::string_view text) { return lookup_path(doc, RefPath::from_str(text)->segs); };
  ASSERT_NE(at("servers[0].host"), nullptr);
  EXPECT_EQ(at("servers[0].host")->unchecked_string(), "h1");
  EXPECT_EQ(at("servers[1]"), nullptr);
  EXPECT_EQ(at("servers.0"), nullptr);
  EXPECT_EQ(at("o[0]"), nullptr);
  EXPECT_EQ(at("o.0")->unchecked_int(), 7);
  // With no segments the result is the root's own address, so the lookup points into the tree and
  // copies nothing.
  EXPECT_EQ(lookup_path(doc, SegList{}), &doc);
}

}  // namespace
}  // namespace plyx
