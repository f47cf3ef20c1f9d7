/*
 * Builds documents with origin tracking on and checks, for their values, the layer, offset, line
 * and column they came from, what they overrode and what they were interpolated from. Expected
 * places come from `where`, which searches the source text itself, so the library's positions are
 * never compared with its own. The `Origins` fixture merges TOML defaults, a JSON layer and one
 * override before each of its tests, which makes them layers 0, 1 and 2. Later tests compare
 * single lookups with the full walk and read the two written forms, a JSON origins document and
 * annotated TOML, back in.
 */
#include "plyx/origin.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/pipeline.hpp"
#include "support.hpp"

namespace plyx {
namespace {

// Line and column of the first `marker` in `text`, worked out here
// independently of the library: lines end at a line feed, a column counts
// characters (a UTF-8 sequence is one, a tab is one) from 1.
Place where(std::size_t layer, std::string_view text, std::string_view marker, std::size_t nth = 0) {
  std::size_t at = text.find(marker);
  // `nth` counts further matches: 0 is the first, 1 the second. Searching from `at + 1` steps off
  // the match just found.
  for (std::size_t i = 0; i < nth; ++i) at = text.find(marker, at + 1);
  EXPECT_NE(at, std::string_view::npos) << marker;
  // The fields are layer, byte offset, line and column. The offset counts from 0, the line and
  // column from 1.
  Place place{layer, at, 1, 1};
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++place.line;
      // A carriage return before the line feed has added a column by now, but the reset drops it,
      // so CRLF and LF texts give the same columns for what follows.
      place.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++place.column;
    }
  }
  return place;
}

// The same place `n` bytes further on, on the same line, all ASCII.
Place operator+(Place place, std::size_t n) {
  place.offset += n;
  place.column += n;
  return place;
}

// TOML defaults with CRLF line ends, a multi-line string and non-ASCII text
// before values; JSON indented with tabs; an override.
const std::string kDefaults =
    "# défauts — réglages\r\n"
    "title = \"\"\"\r\nmulti\r\nline ünïcode\"\"\"\r\n"
    "[server]\r\n"
    "host = \"localhost\"\r\n"
    "port = 80\r\n"
    "tags = [\"a\", \"b\"]\r\n"
    "[[backends]]\r\n"
    "name = \"one\"\r\n"
    "[[backends]]\r\n"
    "name = \"two\"\r\n"
    "[db]\r\n"
    "pool.max = 5\r\n"
    "url = \"postgres://${server.host}/x\"\r\n"
    "copy = \"${server}\"\r\n";
// Overrides `port`, `tags` and `pool.max` but leaves `host` alone, so both kinds of value can be
// checked. Tests find places by the first match of a marker in this text, so an edit that puts an
// earlier match in moves their expected places.
const std::string kProduction =
    "{\n\t\"server\": {\n\t\t\"port\": 8080,\n\t\t\"tags\": [\"c\"]\n\t},\n\t\"é\": \"x\",\n\t\"db\": {\"pool\": {\"max\": 50}}\n}\n";

// Builds one document per test from the two texts above and an override. The order of the request
// gives the layer numbers used throughout: 0 for the defaults, 1 for production, 2 for the
// override.
class Origins : public ::testing::Test {
 protected:
  void SetUp() override {
    Request request;
    request.layers = {Source::in_memory("defaults.toml", kDefaults), Source::in_memory("production.json", kProduction)};
    request.set = {*PathLeaf::from_str("server.port=9090")};
    request.interpolate = true;
    request.track_origins = true;
    auto built = build(request, test::FakeEnv());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
    // `document_` without checking that it is there.
    ASSERT_TRUE(built.has_value()) << built.error().text();
    document_.emplace(std::move(*built));
  }
  // On a failed lookup this records the failure and returns an empty Origin, so that the rest of
  // the test still runs. Tests that expect a failure call the document's own `origin` instead.
  Origin origin(std::string_view path) {
    auto found = document_->origin(path);
    EXPECT_TRUE(found.has_value()) << path << ": " << found.error().text();
    return found ? *found : Origin{};
  }
  // Optional because the fixture object is constructed before SetUp has a document to put in it.
  std::optional<Document> document_;
};

TEST_F(Origins, TheLayersInTheOrderTheyMerged) {
  // An override is a layer like the texts, named by the text it was parsed from and listed after
  // them.
  const std::vector<LayerInfo> expected = {{LayerInfo::Kind::Text, "defaults.toml", 0},
                                           {LayerInfo::Kind::Text, "production.json", 0},
                                           {LayerInfo::Kind::Set, "server.port=9090", 0}};
  EXPECT_EQ(document_->layers(), expected);
}

TEST_F(Origins, AValueKnowsWhereItWasSetAndWhatItOverrode) {
  Origin port = origin("server.port");
  EXPECT_EQ(port.place, (Place{2, 12, 1, 13}));
  ASSERT_EQ(port.overrode.size(), 2u);
  // What was overridden is listed newest first: 8080 from production, then 80 from the defaults.
  EXPECT_EQ(port.overrode[0].place, where(1, kProduction, "8080"));
  EXPECT_EQ(port.overrode[0].text, "8080");
  EXPECT_EQ(port.overrode[0].kind, Kind::Number);
  EXPECT_EQ(port.overrode[1].place, where(0, kDefaults, "80\r"));
  // `merged` is for tables that take in members from other layers; a number is replaced whole, so
  // it has none.
  EXPECT_TRUE(port.merged.empty());

  Origin tags = origin("server.tags");
  EXPECT_EQ(tags.place, where(1, kProduction, "[\"c\"]"));
  ASSERT_EQ(tags.overrode.size(), 1u);
  // An array that was replaced is summed up by its length, not written out.
  EXPECT_EQ(tags.overrode[0].text, "[2 elements]");
  EXPECT_EQ(origin("server.tags[0]").place, where(1, kProduction, "\"c\""));

  // After a multi-line string, CRLF line ends and non-ASCII text.
  EXPECT_EQ(origin("server.host").place, where(0, kDefaults, "\"localhost\""));
  EXPECT_EQ(origin("title").place, where(0, kDefaults, "\"\"\""));
  EXPECT_EQ(origin("é").place, where(1, kProduction, "\"x\""));
}

TEST_F(Origins, TablesStartWhereTheyAreMadeAndListWhatMergedIntoThem) {
  Origin server = origin("server");
  EXPECT_EQ(server.place, where(0, kDefaults, "[server]"));
  ASSERT_EQ(server.merged.size(), 2u);
  EXPECT_EQ(server.merged[0].layer, 2u);  // the override, newest first
  // The marker needs its two tabs: the root object opens with a line feed and a single tab, so
  // this first matches the brace after `"server":`.
  EXPECT_EQ(server.merged[1], where(1, kProduction, "{\n\t\t"));
  // Includes layer 0, which made the table, while `merged` lists just the two that came later. The
  // numbers rise here, whereas `merged` runs from newest to oldest.
  EXPECT_EQ(server.contributors, (std::vector<std::size_t>{0, 1, 2}));

  // An element of an array of tables at its header; a table made by a dotted
  // key at that key.
  EXPECT_EQ(origin("backends[1]").place, where(0, kDefaults, "[[backends]]", 1));
  EXPECT_EQ(origin("backends[1].name").place, where(0, kDefaults, "\"two\""));
  EXPECT_EQ(origin("db.pool").place, where(0, kDefaults, "pool.max"));
  // The table `db.pool` keeps its place in the defaults although its only member now comes from
  // production: merging into a table does not move it.
  EXPECT_EQ(origin("db.pool.max").place, where(1, kProduction, "50"));
}

TEST_F(Origins, InterpolatedValuesKnowWhatTheyWereMadeFrom) {
  Origin url = origin("db.url");
  // A string with a reference inside it keeps its own place, at the opening quote; what it refers
  // to is found in `references`.
  EXPECT_EQ(url.place, where(0, kDefaults, "\"postgres"));
  ASSERT_EQ(url.references.size(), 1u);
  EXPECT_EQ(url.references[0].body, "server.host");
  EXPECT_EQ(url.references[0].target, where(0, kDefaults, "\"localhost\""));

  // Copied whole: the table keeps its own origin, reached through the
  // reference, and its members theirs.
  Origin copy = origin("db.copy");
  // The string is nothing but the reference, so the value is the table itself and its place is the
  // `[server]` header. `via` and `via_place` lead back to the string in the defaults that asked
  // for it.
  EXPECT_EQ(copy.place, where(0, kDefaults, "[server]"));
  EXPECT_EQ(copy.via, "server");
  EXPECT_EQ(copy.via_place, where(0, kDefaults, "\"${server}\""));
  // Layer 2 shows that the copy was taken from the merged table, with the override's 9090, and not
  // from the defaults.
  EXPECT_EQ(origin("db.copy.port").place.layer, 2u);
}

TEST(OriginsOfTheEnvironment, AReferenceToAVariableNamesIt) {
  Request request;
  request.layers = {Source::in_memory("a.toml", "port = \"${env:PORT}\"\nurl = \"x:${env:PORT}\"\n")};
  request.interpolate = true;
  request.track_origins = true;
  auto built = build(request, test::FakeEnv{{"PORT", EnvValue{"8080", Value::integer(8080)}}});
  ASSERT_TRUE(built.has_value()) << built.error().text();
  // The variable becomes a layer after the text, and only one although it is referenced twice.
  ASSERT_EQ(built->layers().size(), 2u);
  EXPECT_EQ(built->layers()[1], (LayerInfo{LayerInfo::Kind::Environment, "PORT", 0}));
  auto port = built->origin("port");
  ASSERT_TRUE(port.has_value());
  // `port` is the reference alone, so its place is in the variable's layer. `url` has text around
  // the reference, so there the variable appears as the target of a reference.
  EXPECT_EQ(port->place.layer, 1u);
  EXPECT_EQ(port->via, "env:PORT");
  auto url = built->origin("url");
  ASSERT_TRUE(url.has_value());
  ASSERT_EQ(url->references.size(), 1u);
  EXPECT_EQ(url->references[0].target.layer, 1u);
}

// A minified layer is one line: columns run into the hundreds of
// thousands, with multi-byte characters on the way, and a later layer's
// members come in an order of their own.
TEST(OriginsInOneLongLine, CountEveryCharacter) {
  std::string base = "{";
  std::string overlay = "{";
  for (int i = 0; i < 20000; ++i) {
    // Each value holds two characters of two bytes, so the byte offset gains two on the column
    // with every member: counting bytes as columns would soon be far off.
    base += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"été " + std::to_string(i) + "\"";
  }
  // Counts down from 19999 in steps of 7. As 19999 is 7 * 2857, the last key written is k0. The
  // size is above 1 once something follows the opening brace, which is when a comma is needed.
  for (int i = 19999; i >= 0; i -= 7) overlay += (overlay.size() > 1 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  base += "}";
  overlay += "}";
  Request request;
  request.layers = {Source::in_memory("base.json", base), Source::in_memory("overlay.json", overlay)};
  request.track_origins = true;
  auto built = build(request, test::FakeEnv());
  ASSERT_TRUE(built.has_value()) << built.error().text();
  StringSink all;
  ASSERT_TRUE(write_origins(*built, all).has_value());  // every place, in document order
  // Takes both ends and some between: 19999, 7 and 0 are in the overlay, 19998, 12 and 5 are not.
  for (int i : {19999, 19998, 12, 7, 5, 0}) {
    SCOPED_TRACE(i);
    std::string key = "k" + std::to_string(i);
    auto origin = built->origin(key);
    ASSERT_TRUE(origin.has_value());
    // With its quotes and colon the marker for k7 cannot match inside k70 or k17. It is all ASCII,
    // so adding its size moves offset and column alike, onto the value.
    std::string value = "\"" + key + "\":";
    if ((19999 - i) % 7 == 0) {
      EXPECT_EQ(origin->place, where(1, overlay, value) + value.size());
      EXPECT_EQ(origin->overrode[0].place, where(0, base, value) + value.size());
    } else {
      EXPECT_EQ(origin->place, where(0, base, value) + value.size());
    }
  }
}

// each_origin answers as Document::origin does for every path it names, in
// document order, with paths that read back (a key holding a dot is quoted).
TEST(EachOrigin, OneWalkAnswersAsOriginDoesForEveryValue) {
  Request request;
  request.layers = {Source::in_memory("a.toml", "[t]\nx = 1\n\"d.k\" = [2, {y = 3}]\n"),
                    Source::in_memory("b.json", R"({"t": {"x": 4, "z": "${t.x}"}, "u": true})")};
  request.interpolate = true;
  request.track_origins = true;
  auto built = build(request, test::FakeEnv());
  ASSERT_TRUE(built.has_value()) << built.error().text();
  std::vector<std::string> paths;
  // The callback's result decides whether the walk goes on, so it returns true even after a failed
  // lookup; otherwise one bad path would hide the rest.
  auto walked = each_origin(*built, [&](std::string_view path, const Origin& origin) {
    paths.emplace_back(path);
    auto asked = built->origin(path);
    EXPECT_TRUE(asked.has_value()) << path;
    if (!asked) return true;
    EXPECT_EQ(origin.place, asked->place) << path;
    EXPECT_EQ(origin.overrode.size(), asked->overrode.size()) << path;
    EXPECT_EQ(origin.merged, asked->merged) << path;
    EXPECT_EQ(origin.references.size(), asked->references.size()) << path;
    EXPECT_EQ(origin.contributors, asked->contributors) << path;
    return true;
  });
  ASSERT_TRUE(walked.has_value());
  // The root is not visited. `t.z` comes after the members of `d.k` because only the second layer
  // has it, and a merge appends new keys.
  const std::vector<std::string> expected = {"t", "t.x", "t[\"d.k\"]", "t[\"d.k\"][0]", "t[\"d.k\"][1]",
                                             "t[\"d.k\"][1].y", "t.z", "u"};
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(built->origin("t")->contributors, (std::vector<std::size_t>{0, 1}));

  std::size_t visits = 0;
  // The third call returns false and ends the walk, with five of the eight values still to come.
  // Stopping this way counts as success, not as an error.
  ASSERT_TRUE(each_origin(*built, [&](std::string_view, const Origin&) { return ++visits < 3; }).has_value());
  EXPECT_EQ(visits, 3u);

  Request plain;
  plain.layers = {Source::in_memory("a.json", "{}")};
  auto untracked = build(plain, test::FakeEnv());
  ASSERT_TRUE(untracked.has_value());
  EXPECT_FALSE(each_origin(*untracked, [](std::string_view, const Origin&) { return true; }).has_value());
}

TEST(OriginsNotAskedFor, AreNotThere) {
  Request request;
  request.layers = {Source::in_memory("a.json", R"({"a": 1})")};
  auto built = build(request, test::FakeEnv());
  ASSERT_TRUE(built.has_value());
  // Without tracking even the list of layers is empty, and both ways to ask for origins report an
  // error rather than an empty answer.
  EXPECT_TRUE(built->layers().empty());
  EXPECT_FALSE(built->origin("a").has_value());
  StringSink sink;
  EXPECT_FALSE(write_origins(*built, sink).has_value());
}

TEST_F(Origins, PathsThatNameNothingFailAsReadsDo) {
  // NotFound is for a missing key or an index past the end, as `backends` has two elements.
  // WrongKind is for a step into something that is no table: `title` is a string.
  const std::pair<const char*, ErrorKind> rows[] = {
      {"server.nope", ErrorKind::NotFound},
      {"backends[2]", ErrorKind::NotFound},
      {"title.x", ErrorKind::WrongKind},
      {"a..b", ErrorKind::PathSyntax},
  };
  for (const auto& [path, kind] : rows) {
    SCOPED_TRACE(path);
    auto found = document_->origin(path);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind(), kind);
  }
  EXPECT_EQ(document_->origin("backends[2]").error().message(), "no value at `backends[2]`");
}

TEST_F(Origins, TheOriginsDocumentIsJsonWithAPlacePerValue) {
  StringSink sink;
  ASSERT_TRUE(write_origins(*document_, sink).has_value());
  Request reread;
  // Reads the output back through the ordinary build, which also proves that it is valid JSON.
  reread.layers = {Source::in_memory("origins.json", sink.text)};
  auto origins = build(reread, test::FakeEnv());
  ASSERT_TRUE(origins.has_value()) << origins.error().text() << "\n" << sink.text;
  EXPECT_EQ(origins->get<int>("version"), 1);
  EXPECT_EQ(origins->get<std::string>("layers[2].kind"), "set");
  // One entry per value, the root first, in document order.
  auto values = origins->find("values");
  ASSERT_NE(values, nullptr);
  // A path cannot begin with an index, which is why the entries are reached through the array
  // below and not by a path.
  EXPECT_EQ(values->get<std::string>("[0].path").error().kind(), ErrorKind::PathSyntax);
  const Array& entries = values->unchecked_array();
  EXPECT_EQ(entries[0].get<std::string>("path"), "");
  bool found_port = false;
  for (const Value& entry : entries) {
    // Paths in this document are written with slashes, unlike the dotted paths that `origin`
    // takes, and the root's is empty.
    if (entry.get<std::string>("path") != "/server/port") continue;
    found_port = true;
    EXPECT_EQ(entry.get<int>("layer"), 2);
    EXPECT_EQ(entry.get<int>("column"), 13);
    EXPECT_EQ(entry.get<std::string>("overrode[0].value"), "8080");
    EXPECT_EQ(entry.get<std::size_t>("overrode[1].line"), where(0, kDefaults, "80\r").line);
  }
  // Without this flag the loop would pass when no entry had the path, having checked nothing.
  EXPECT_TRUE(found_port);
}

// Annotated TOML is the same document with comments: it reads back as the
// plain text does, for every fixture of the TOML round trip.
TEST(Annotated, ReadsBackAsThePlainText) {
  for (const char* name : {"config", "datetimes", "numbers", "strings", "tables"}) {
    SCOPED_TRACE(name);
    std::ifstream file(std::string(PLYX_SOURCE_DIR) + "/tests/unit/fixtures/toml/" + name + ".toml",
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    Request request;
    request.layers = {Source::in_memory(std::string(name) + ".toml", text.str())};
    // Adds a value from a second kind of layer, so that the comments must name both a file and an
    // override.
    request.set = {*PathLeaf::from_str("extra.key=1")};
    request.track_origins = true;
    auto built = build(request, test::FakeEnv());
    ASSERT_TRUE(built.has_value()) << built.error().text();
    for (bool pretty : {true, false}) {
      Output output{Format::Toml, pretty, std::nullopt};
      StringSink plain, annotated;
      ASSERT_TRUE(write(*built, output, plain).has_value());
      ASSERT_TRUE(write_annotated(*built, output, annotated).has_value());
      EXPECT_NE(annotated.text.find("  # " + std::string(name) + ".toml:"), std::string::npos);
      EXPECT_NE(annotated.text.find("  # set extra.key=1"), std::string::npos);
      Request reread;
      reread.layers = {Source::in_memory("annotated.toml", annotated.text)};
      auto back = run_to_string(reread, test::FakeEnv());
      ASSERT_TRUE(back.has_value()) << back.error().text();
      reread.layers = {Source::in_memory("plain.toml", plain.text)};
      // Both texts go through the same request with the same settings, so any difference comes
      // from the annotations.
      EXPECT_EQ(*back, run_to_string(reread, test::FakeEnv()).value());
    }
    StringSink json;
    // JSON has no comments to hold the origins, so asking for it is an error.
    EXPECT_FALSE(write_annotated(*built, Output{Format::Json, true, std::nullopt}, json).has_value());
  }
}

}  // namespace
}  // namespace plyx
