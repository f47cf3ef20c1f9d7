/*
 * Runs whole requests through the pipeline: layers, environment and overrides are merged, keys are
 * removed, references are resolved, and the result is written to a sink. Some tests go from
 * request to text in one call; others build a document first, so that they can inspect, move or
 * copy it, or change its source file before writing. Errors are compared by kind and often by
 * exact text, so rewording a message breaks tests here. Several requests name a file that does not
 * exist, to prove that a check comes before any source is opened.
 */
#include "plyx/pipeline.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "tree/document.hpp"
#include "plyx/report.hpp"
#include "support.hpp"

namespace plyx {
namespace {

using NoEnv = test::FakeEnv;

// The default names matter: the extension is what gives the source its format unless one is set by
// hand.
Source json(std::string text, std::string name = "a.json") { return Source::in_memory(std::move(name), std::move(text)); }
Source toml(std::string text, std::string name = "b.toml") { return Source::in_memory(std::move(name), std::move(text)); }
// The text must be a valid override, since the result is dereferenced without a look at its error.
PathLeaf leaf(std::string_view text) { return *PathLeaf::from_str(text); }

// Runs with an environment that holds no variables and collects the output as text. Tests that
// need their own sink call plyx::run instead.
std::expected<std::string, Error> run(Request request) { return run_to_string(request, NoEnv()); }

// Joins n keys with dots, so 3 gives `k.k.k`. The first key is there from the start, so n should
// be at least 1.
std::string keys(std::size_t n) {
  std::string path = "k";
  for (std::size_t i = 1; i < n; ++i) path += ".k";
  return path;
}

TEST(Pipeline, TheOutputFormatIsForcedOrTheOneOfAllLayersOrJson) {
  struct Row {
    const char* name;
    std::vector<Source> layers;
    std::optional<Format> forced;
    std::string expected;
  };
  // With no layers the document is an empty object: JSON writes it as `{}`, TOML as nothing but
  // the line feed. The last row has an extension that names no format, so the format given with
  // the source has to be the one used.
  const Row rows[] = {
      {"nothing", {}, std::nullopt, "{}\n"},
      {"nothing, forced TOML", {}, Format::Toml, "\n"},
      {"all TOML", {toml("a = 1"), toml("b = 2")}, std::nullopt, "a = 1\nb = 2\n"},
      {"all JSON", {json("{\"a\": 1}")}, std::nullopt, "{\n  \"a\": 1\n}\n"},
      {"mixed, forced JSON", {toml("a = 1"), json("{}")}, Format::Json, "{\n  \"a\": 1\n}\n"},
      {"a format given, not inferred", {Source::in_memory("x.conf", "a = 1", Format::Toml)}, std::nullopt, "a = 1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Request request;
    request.layers = row.layers;
    request.output.format = row.forced;
    auto out = run(request);
    ASSERT_TRUE(out.has_value()) << out.error().text();
    EXPECT_EQ(*out, row.expected);
  }
}

TEST(Pipeline, MixedFormatsNameThemInOrderOfFirstAppearance) {
  Request request;
  request.layers = {json("{}"), json("{}"), toml("")};
  auto json_first = run(request);
  ASSERT_FALSE(json_first.has_value());
  EXPECT_EQ(json_first.error().kind(), ErrorKind::MixedFormats);
  // Two JSON layers come before the TOML one, yet json is named once; the swapped request below
  // turns the order of the names round.
  EXPECT_EQ(json_first.error().subject(), "json and toml");
  EXPECT_EQ(json_first.error().text(),
            "inputs mix json and toml formats; an output format must be chosen\n"
            "help: choose one with Output::format");
  EXPECT_EQ(json_first.error().cause(), nullptr);
  request.layers = {toml(""), json("{}")};
  EXPECT_TRUE(run(request).error().message().starts_with("inputs mix toml and json formats;"));
}

TEST(Pipeline, MixedFormatsBuildAndOnlyWritingNeedsAFormat) {
  Request request;
  request.layers = {toml("a = 1"), json("{\"a\": {\"b\": 2}}")};
  request.merge.strict = true;  // a conflict the merge finds after the formats are known
  auto built = build(request, NoEnv());
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().kind(), ErrorKind::TypeConflict);

  request.merge.strict = false;
  built = build(request, NoEnv());
  ASSERT_TRUE(built.has_value()) << built.error().text();
  // No format is recorded for a mix, which is what makes the write with a default Output fail
  // while a forced format succeeds.
  EXPECT_EQ(built->format(), std::nullopt);
  StringSink none;
  EXPECT_EQ(write(*built, Output{}, none).error().kind(), ErrorKind::MixedFormats);
  StringSink as_json;
  // The three fields are the format, whether to print in pretty form, and the text to write in
  // place of null.
  ASSERT_TRUE(write(*built, Output{Format::Json, false, std::nullopt}, as_json).has_value());
  EXPECT_EQ(as_json.text, "{\"a\":{\"b\":2}}\n");

  // As the program asks: the mix fails as soon as the sources are loaded,
  // before the merge could fail.
  request.merge.strict = true;
  request.formats_must_agree = true;
  built = build(request, NoEnv());
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().kind(), ErrorKind::MixedFormats);
}

TEST(Pipeline, TextHeldInMemoryIsCheckedLikeAFile) {
  Request request;
  // The byte e9 starts a multi-byte sequence in UTF-8, and the quote after it cannot continue one.
  request.layers = {Source::in_memory("latin1.json", "{\"a\": \"\xe9\"}")};
  auto bad = run(request);
  ASSERT_FALSE(bad.has_value());
  // The outer error names the source and its cause tells what was wrong, so both levels are
  // checked.
  EXPECT_EQ(bad.error().message(), "reading `latin1.json`");
  EXPECT_EQ(bad.error().cause()->message(), "stream did not contain valid UTF-8");

  request.layers = {Source::in_memory("settings", "{}")};
  auto nameless = run(request);
  ASSERT_FALSE(nameless.has_value());
  EXPECT_EQ(nameless.error().kind(), ErrorKind::UnknownExtension);
  EXPECT_EQ(nameless.error().text(), "cannot infer a format from `settings`: give the source a format");

  request.layers = {json("{\"a\": 1,}", "inline")};
  // The name `inline` has no extension, so the format must be set for the text to reach the JSON
  // reader at all.
  request.layers[0].format = Format::Json;
  auto invalid = run(request);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message(), "inline: invalid JSON");
}

TEST(Pipeline, SetLayersComeFirstAndApplyLast) {
  Request request;
  request.layers = {json("{\"a\": {\"b\": 0, \"c\": 0}, \"x\": 1}")};
  // The part after the equals sign is read as JSON where it can be: 1 becomes a number, the quoted
  // text a string without its quotes, and `[true]` an array. The new key d lands after the keys a
  // already has.
  request.set = {leaf("a.b=1"), leaf("x=\"two\""), leaf("a.d=[true]")};
  auto out = run(request);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(*out, "{\n  \"a\": {\n    \"b\": 1,\n    \"c\": 0,\n    \"d\": [\n      true\n    ]\n  },\n  \"x\": \"two\"\n}\n");

  // A bad --set is reported before any source is opened.
  request.layers = {Source::file("/nonexistent/plyx/missing.json")};
  // The first entry is fine, the second has an index and the third is too deep. The index error
  // must win, over the later entry and over the missing file.
  request.set = {leaf("a=1"), leaf("s[007].h=1"), leaf(keys(200) + "=1")};
  auto index = run(request);
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().kind(), ErrorKind::IndexInKeyPath);
  EXPECT_EQ(index.error().text(),
            "`s[7].h` contains an array index; merge paths take keys only\n"
            "help: an override writes object keys only; an index like servers[0] can be read\n"
            "      by a ${...} reference but never written \u2014 put the value in a source instead");
}

TEST(Pipeline, ASetPathHoldsAtMostAsManyKeysAsALayerNests) {
  Request request;
  // 127 keys are the most a path may have; the loop below starts at 128, the first count refused,
  // and then tries one far beyond it.
  request.set = {leaf(keys(127) + "=1")};
  EXPECT_TRUE(run(request).has_value());
  for (std::size_t n : {128, 100000}) {
    SCOPED_TRACE(n);
    request.set = {leaf(keys(n) + "=1")};
    auto deep = run(request);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().text(),
              "`k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k...` nests deeper "
              "than 127 levels");
  }
  // Cut at a character boundary.
  std::string key = "x";
  for (int i = 0; i < 40; ++i) key += "\u00e9";  // two bytes each
  request.set = {leaf(key + "." + keys(127) + "=1")};
  // The x and 31 letters of two bytes make 63 bytes. One more letter would make 65, and the
  // message must not end in half of it.
  std::string expected = "`x";
  for (int i = 0; i < 31; ++i) expected += "\u00e9";
  EXPECT_EQ(run(request).error().text(), expected + "...` nests deeper than 127 levels");
}

TEST(Pipeline, ASetValueNestsOnItsOwnBound) {
  // Anything that reads as a JSON layer is a valid value at any path within
  // the path's bound; past the reader's own bound it is a string.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  Request request;
  // The path and the value are bounded separately, so 127 keys and 127 brackets, 254 levels
  // together, are accepted.
  request.set = {leaf(keys(127) + "=" + nested(127))};
  auto deepest = build(request, NoEnv());
  ASSERT_TRUE(deepest.has_value()) << deepest.error().text();
  const Value* v = &deepest->root();
  // Goes down one object for each key of the path; what is left must be the outermost array.
  for (int i = 0; i < 127; ++i) v = v->unchecked_object().find("k");
  EXPECT_TRUE(v->is_array());
  request.set = {leaf("k=" + nested(128))};
  auto too_deep = build(request, NoEnv());
  ASSERT_TRUE(too_deep.has_value());
  // One level past the bound is no error: the same text, brackets and all, becomes a string.
  EXPECT_EQ(too_deep->root().unchecked_object().find("k")->unchecked_string(), nested(128));
}

// Records what reaches it.
class Recorder final : public Sink {
 public:
  std::expected<void, Error> put(std::string_view piece) override {
    // The piece is only a view, so its bytes are copied to be there after the call returns.
    pieces.emplace_back(piece);
    return {};
  }
  // Keeps the borders between pieces, which a single joined text would lose. An empty list shows
  // that put was never called, not even with an empty piece.
  std::vector<std::string> pieces;
};

TEST(Pipeline, AFailingRequestWritesNothing) {
  Request request;
  // JSON can hold null and TOML cannot, so the request reads well and fails only on the way out.
  request.layers = {json("{\"a\": null}")};
  request.output.format = Format::Toml;
  Recorder sink;
  auto done = plyx::run(request, NoEnv(), sink);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), ErrorKind::NullInToml);
  EXPECT_EQ(done.error().text(),
            "cannot serialize null to TOML\n  --> a\n"
            "help: write JSON, give a string to write in place of null (Output::null_as), or remove the null");
  EXPECT_TRUE(sink.pieces.empty());
}

TEST(Pipeline, ABigDocumentGoesOutInBoundedPieces) {
  // Several megabytes of text, never held whole: the sink gets pieces of at
  // most a fixed size, which add up to the document and its one line feed.
  std::string layer = "{\"items\": [";
  // In either format an item takes an indent of 4, two quotes, 12 characters of text, up to 5
  // digits, a comma and a line feed: 25 bytes at most and about 2.49 million in all.
  for (int i = 0; i < 100000; ++i) layer += (i ? ", " : "") + std::string("\"item number ") + std::to_string(i) + "\"";
  layer += "]}";
  for (Format format : {Format::Json, Format::Toml}) {
    SCOPED_TRACE(format_name(format));
    Request request;
    request.layers = {json(layer)};
    request.output.format = format;
    Recorder pieces;
    ASSERT_TRUE(plyx::run(request, NoEnv(), pieces).has_value());
    // The same request runs again into a plain string, which gives the text that the pieces must
    // add up to.
    StringSink whole;
    ASSERT_TRUE(plyx::run(request, NoEnv(), whole).has_value());
    // At 262144 bytes a piece the text needs ten pieces or more, so this bound leaves room for
    // other piece sizes.
    ASSERT_GT(pieces.pieces.size(), 4u);
    std::string joined;
    for (const std::string& piece : pieces.pieces) {
      EXPECT_LE(piece.size(), std::size_t{256} << 10);
      joined += piece;
    }
    EXPECT_EQ(joined, whole.text);
    EXPECT_GT(joined.size(), std::size_t{2} << 20);
    // The endings differ because the TOML writer puts a comma after the last element and the JSON
    // writer does not.
    EXPECT_TRUE(joined.ends_with(format == Format::Json ? "\"item number 99999\"\n  ]\n}\n"
                                                        : "\"item number 99999\",\n]\n"));
  }
}

TEST(Pipeline, AFileThatChangesBeforeTheWriteFailsItWithNothingWritten) {
  // The process id keeps test programs that run at the same time from sharing the file.
  std::string path = "/tmp/plyx-pipeline-" + std::to_string(::getpid()) + ".json";
  {
    std::ofstream out(path);
    out << "{\"items\": [";
    for (int i = 0; i < 20000; ++i) out << (i ? ", " : "") << "\"a long string, number " << i << "\"";
    out << "]}";
  }
  Request request;
  request.layers = {Source::file(path)};
  // A mapped source stays in use after the build, so a later change to the file can still reach
  // the document.
  request.map_files = true;
  auto document = build(request, NoEnv());
  ASSERT_TRUE(document.has_value()) << document.error().text();
  // The answer is an optional error: empty means that the sources are as they were read.
  EXPECT_FALSE(document->sources_changed().has_value());
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  ASSERT_TRUE(document->sources_changed().has_value());
  EXPECT_EQ(document->sources_changed()->kind(), ErrorKind::FileChanged);
  Recorder sink;
  // The result is kept and the file removed before anything is asserted, because a failed ASSERT
  // leaves the test at once.
  auto written = write(*document, request.output, sink);
  ::unlink(path.c_str());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "reading `" + path + "`");
  EXPECT_EQ(written.error().cause()->text(), "the file changed while plyx was reading it");
  EXPECT_TRUE(sink.pieces.empty());
}

TEST(Pipeline, EveryReadFailsOnceAReadHasMetALostPageOfAMappedSource) {
  std::string path = "/tmp/plyx-pipeline-lost-" + std::to_string(::getpid()) + ".json";
  {
    std::ofstream out(path);
    // The padding puts both members far past the first page. Cut to 10 bytes, the file still backs
    // that first page, but the pages that hold these members are gone from the mapping.
    out << "{\"padding\": \"" << std::string(100000, 'x') << "\", ";
    out << "\"host\": \"db.internal.example\", \"a_key_longer_than_inline_keys\": 5}";
  }
  Request request;
  request.layers = {Source::file(path)};
  request.map_files = true;
  auto document = build(request, NoEnv());
  ASSERT_TRUE(document.has_value()) << document.error().text();
  // Reading the number once while the file is whole shows that its later failure comes from the
  // lost page.
  ASSERT_EQ(*document->get<int>("a_key_longer_than_inline_keys"), 5);
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  ::unlink(path.c_str());

  // The first read meets the lost page itself: not 19 zero bytes.
  auto host = document->get<std::string>("host");
  ASSERT_FALSE(host.has_value());
  EXPECT_EQ(host.error().cause()->kind(), ErrorKind::FileChanged);
  auto number = document->get<int>("a_key_longer_than_inline_keys");
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().cause()->kind(), ErrorKind::FileChanged);
  // The fallback is not handed out, because after a lost page a missing key cannot be told from
  // one that could not be read.
  EXPECT_FALSE(document->get_or<int>("absent", 1).has_value());
  // A plain pointer has no room for an error, so a failed read looks like an absent value here;
  // get tells the two apart.
  EXPECT_EQ(document->find("host"), nullptr);
  Recorder sink;
  EXPECT_FALSE(write(*document, request.output, sink).has_value());
  EXPECT_TRUE(sink.pieces.empty());
}

TEST(Pipeline, ABuiltDocumentCanBeWrittenInEitherFormat) {
  Request request;
  request.layers = {toml("[server]\nport = 8080\nwhen = 1979-05-27\n")};
  auto document = build(request, NoEnv());
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->format(), Format::Toml);
  EXPECT_EQ(document->root().unchecked_object().find("server")->unchecked_object().find("port")->unchecked_int(), 8080);

  StringSink as_toml, as_json;
  ASSERT_TRUE(write(*document, Output{}, as_toml).has_value());
  ASSERT_TRUE(write(*document, Output{Format::Json, false, std::nullopt}, as_json).has_value());
  EXPECT_EQ(as_toml.text, "[server]\nport = 8080\nwhen = 1979-05-27\n");
  // JSON has no date type, so the date that TOML writes bare becomes a string.
  EXPECT_EQ(as_json.text, "{\"server\":{\"port\":8080,\"when\":\"1979-05-27\"}}\n");
}

// A sink whose reader went away mid-document: its error comes back as it is.
class Failing final : public Sink {
 public:
  std::expected<void, Error> put(std::string_view) override {
    return std::unexpected(Error::context("writing to stdout", Error("disk full")));
  }
};

TEST(Pipeline, ASinkErrorComesBackUnchanged) {
  Request request;
  Failing sink;
  // The request has no layers but still produces an empty object, so the sink is called and can
  // fail.
  auto done = plyx::run(request, NoEnv(), sink);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "writing to stdout");
  EXPECT_EQ(done.error().cause()->text(), "disk full");
}

// An environment in front of a slow store keeps what it found and hands the
// same values out again.
struct CachingEnv : Env {
  // It is mutable because lookup is const, and the transparent comparison lets find take a
  // string_view without building a string.
  mutable std::map<std::string, EnvValue, std::less<>> cache;
  std::optional<EnvValue> lookup(std::string_view name) const override {
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    // The two parts differ on purpose: a string that is one whole reference takes the typed value,
    // so `raw text` must not show up in the output.
    EnvValue v{std::string("raw text"), Value::string("a long string value that is surely not inline at all")};
    // The map stores its own copy, so what is returned and what is kept are separate values.
    cache.emplace(std::string(name), v);
    return v;
  }
};

TEST(Pipeline, AnEnvironmentThatKeepsItsValuesGivesTheSameDocumentEveryTime) {
  Request request;
  request.layers = {Source::in_memory("a.json", R"({"x":"${env:DB}","y":"${env:DB}"})")};
  request.interpolate = true;
  CachingEnv env;
  const std::string expected =
      "{\n  \"x\": \"a long string value that is surely not inline at all\",\n"
      "  \"y\": \"a long string value that is surely not inline at all\"\n}\n";
  // The first round fills the cache and the later ones read from it. A run that changed or took
  // over a cached value would show up in a later round.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto text = run_to_string(request, env);
    ASSERT_TRUE(text.has_value()) << text.error().text();
    EXPECT_EQ(*text, expected);
  }
}

TEST(Pipeline, ACopyOfAValueOutlivesItsDocument) {
  Request request;
  request.layers = {json(R"({"servers": [{"host": "a host name longer than an inline string", "tags": ["one"]}]})"),
                    toml("[limits]\nname = \"another string that is far too long to be inline\"\n")};
  // Declared outside the block so that the copies are still there once the document has been
  // destroyed.
  std::optional<Value> servers;
  std::optional<Value> limits;
  {
    auto document = build(request, NoEnv());
    ASSERT_TRUE(document.has_value()) << document.error().text();
    // Assigning through the dereferenced pointer copies the whole subtree, nested arrays and
    // objects included.
    servers = *document->root().unchecked_object().find("servers");
    limits = document->root();
  }
  // The document and everything it held are gone; the sanitizer build
  // reports any read of them.
  EXPECT_EQ(servers->unchecked_array()[0].unchecked_object().find("host")->unchecked_string(),
            "a host name longer than an inline string");
  EXPECT_EQ(limits->unchecked_object().find("limits")->unchecked_object().find("name")->unchecked_string(),
            "another string that is far too long to be inline");
  Value again = *servers;
  EXPECT_EQ(again, *servers);
}

TEST(Pipeline, ADocumentMovedFromIsEmptyAndEveryCallAnswers) {
  Request request;
  request.layers = {json(R"({"a": {"b": 1}})")};
  request.track_origins = true;
  auto built = build(request, NoEnv());
  ASSERT_TRUE(built.has_value()) << built.error().text();
  Document document = std::move(*built);
  // The second move leaves `document` as a source that had itself been filled by a move; every
  // call below is made on it.
  Document kept = std::move(document);
  ASSERT_TRUE(kept.find("a.b") != nullptr);

  // Each call of the document moved from, in the sanitizer build too.
  EXPECT_TRUE(document.root().is_object());
  EXPECT_TRUE(document.root().unchecked_object().empty());
  EXPECT_TRUE(document.layers().empty());
  // No sources are left, so there is nothing that could have changed.
  EXPECT_FALSE(document.sources_changed().has_value());
  EXPECT_EQ(document.find("a"), nullptr);
  EXPECT_EQ(document.get<int>("a.b").error().kind(), ErrorKind::NotFound);
  EXPECT_FALSE(document.origin("a").has_value());
  StringSink json_out;
  ASSERT_TRUE(write(document, Output{Format::Json, true, std::nullopt}, json_out).has_value());
  EXPECT_EQ(json_out.text, "{}\n");
  StringSink origins_out;
  // Origins were tracked for this request, but the emptied document has none to write; it reports
  // an error and leaves the sink untouched.
  EXPECT_FALSE(write_origins(document, origins_out).has_value());
  EXPECT_EQ(origins_out.text, "");

  // And one assigned to again is whole.
  document = std::move(kept);
  EXPECT_EQ(*document.get<int>("a.b"), 1);
  EXPECT_EQ(document.layers().size(), 1u);
}

TEST(Pipeline, AProducerThatStatesNothingLeavesEveryCheckInPlace) {
  // A document whose values came from somewhere that said nothing of what
  // they hold: writing must look for everything TOML cannot hold.
  Document document = DocumentAccess::make();
  // The builder makes values in the document's own storage, so the root assigned below lives as
  // long as the document.
  Builder builder = DocumentAccess::builder(document);
  Value root = builder.object();
  TreeAccess::object(root).insert("n", Value::null());
  // TOML integers are signed and end at 9223372036854775807, so this one, about twice as large,
  // does not fit.
  TreeAccess::object(root).insert("u", Value::uinteger(18446744073709551615ull));
  TreeAccess::object(root).insert("d", builder.datetime("not a date"));
  DocumentAccess::root(document) = std::move(root);
  StringSink sink;
  auto written = write(document, Output{Format::Toml, true, std::nullopt}, sink);
  ASSERT_FALSE(written.has_value());
  // The null comes first in the object and is what the first write reports.
  EXPECT_EQ(written.error().kind(), ErrorKind::NullInToml);
  // With a text to stand in for null, the check gets past it and stops at the next member, the
  // integer.
  written = write(document, Output{Format::Toml, true, "none"}, sink);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::IntegerOutOfRange);
  // Both writes share this sink, so it being empty covers the two of them.
  EXPECT_TRUE(sink.text.empty());
}

TEST(Pipeline, WhatAnEnvironmentGivesIsCheckedBeforeWriting) {
  // The readers say what their layers may hold; a value from the
  // environment may hold anything, and says so.
  test::FakeEnv env{{"BIG", EnvValue{"x", Value::uinteger(18446744073709551615ull)}},
                    {"WHEN", EnvValue{"x", Value::datetime("yesterday")}}};
  Request request;
  // Both values replace whole strings and so arrive typed, one after the other in document order.
  // The integer is reported first, and the second request drops it to let the date be seen.
  request.layers = {toml("a = \"${env:BIG}\"\nb = \"${env:WHEN}\"\n")};
  request.interpolate = true;
  auto out = run_to_string(request, env);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), ErrorKind::IntegerOutOfRange);
  request.layers = {toml("b = \"${env:WHEN}\"\n")};
  out = run_to_string(request, env);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), ErrorKind::BadDatetime);
}

// What a temporary document may not hand out.
template <class Built>
concept RootOfTemporary = requires(Built built) { std::move(built)->root(); };
// This one moves the document itself, where the concept above goes through the arrow of a moved
// build result.
template <class Doc>
concept RootOfRvalue = requires(Doc doc) { std::move(doc).root(); };

// All of the checks happen at compile time, so the body has nothing to run.
TEST(Pipeline, NothingIsBorrowedFromATemporaryDocument) {
  static_assert(!RootOfTemporary<BuildResult>, "build(...)->root() must not compile");
  static_assert(!RootOfRvalue<Document>, "std::move(document).root() must not compile");
  // The two positive checks guard the negative ones, which would also hold if root did not exist
  // or could not be called for some other reason.
  static_assert(requires(BuildResult& built) { built->root(); });
  static_assert(requires(const Document& document) { document.root(); });
}

TEST(Pipeline, AnEnvironmentLayerComesAfterTheSourcesAndBeforeTheOverrides) {
  // The prefix is cut off, the rest is lowered, and a double underscore separates keys:
  // APP_SERVER__PORT becomes `server.port`. A single underscore stays, so APP_SERVER__MAX_CONN
  // gives `server.max_conn`. OTHER lacks the prefix and is left out.
  test::FakeEnv env{{"APP_SERVER__PORT", EnvValue{"9090", Value::integer(9090)}},
                    {"APP_FEATURES", EnvValue{"[\"a\",\"b\"]", test::arr({Value::string("a"), Value::string("b")})}},
                    {"APP_SERVER__MAX_CONN", EnvValue{"10", Value::integer(10)}},
                    {"APP_NAME", EnvValue{"shop", Value::string("shop")}},
                    {"OTHER", EnvValue{"1", Value::null()}}};
  Request request;
  request.layers = {toml("name = \"base\"\n[server]\nport = 80\nhost = \"h\"\n")};
  request.env_prefix = "APP_";
  // The name is written three times, as base by the source, shop by the environment and set by the
  // override, and the last one must remain.
  request.set = {leaf("name=\"set\"")};
  request.output.format = Format::Json;
  request.output.pretty = false;
  auto out = run_to_string(request, env);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  // In name order.
  EXPECT_EQ(*out, R"({"name":"set","server":{"port":9090,"host":"h","max_conn":10},"features":["a","b"]})" "\n");

  // Four underscores are two separators with nothing between them, hence the empty key in `a..b`;
  // two at the end leave an empty last key.
  const std::pair<std::string, std::string> bad[] = {
      {"APP_", "environment variable `APP_` gives an empty key path"},
      {"APP_A____B", "environment variable `APP_A____B` gives the key path `a..b`, which has an empty key"},
      {"APP_A__", "environment variable `APP_A__` gives the key path `a.`, which has an empty key"},
  };
  for (const auto& [name, message] : bad) {
    SCOPED_TRACE(name);
    auto failed = run_to_string(request, test::FakeEnv{{name, EnvValue{"1", Value::null()}}});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::PathSyntax);
    EXPECT_EQ(failed.error().message(), message);
    // The subject is the variable's full name with its prefix, not the key path made from it.
    EXPECT_EQ(failed.error().subject(), name);
  }
}

// The layer takes what the Env gives, typed as it typed it; each variable
// is asked of the Env once, however many read it; a listed name the Env
// cannot find is no variable.
TEST(Pipeline, AnEnvironmentLayerTakesTheEnvsValuesAskingEachOnce) {
  struct Forgetful final : Env {
    std::optional<EnvValue> lookup(std::string_view name) const override {
      ++lookups;
      if (name == "APP_GONE") return std::nullopt;
      // The raw text is used where a reference is only part of a string, the typed value where it
      // is the whole string. That is why c becomes the text twice over while a and b become
      // objects.
      return EnvValue{"raw text", test::obj({{"typed", Value::boolean(true)}})};
    }
    // APP_X is listed twice so that a repeated name is seen to cost no second lookup.
    std::vector<std::string> names() const override { return {"APP_GONE", "APP_X", "APP_X", "OTHER"}; }
    mutable int lookups = 0;
  } env;
  Request request;
  request.layers = {json(R"({"a": "${env:APP_X}", "b": "${env:APP_X}", "c": "${env:OTHER}${env:OTHER}"})")};
  request.env_prefix = "APP_";
  request.interpolate = true;
  request.output.pretty = false;
  auto out = run_to_string(request, env);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(*out, R"({"a":{"typed":true},"b":{"typed":true},"c":"raw textraw text","x":{"typed":true}})" "\n");
  // One lookup each for APP_GONE, APP_X and OTHER, although APP_X is also read by two references
  // and OTHER by two in one string.
  EXPECT_EQ(env.lookups, 3);

  // An Env that lists its variables is asked for the list alone.
  struct Listing final : Env {
    std::optional<EnvValue> lookup(std::string_view) const override {
      // Any lookup by name fails the test, even if the output would still come out right.
      ADD_FAILURE() << "looked up by name";
      return std::nullopt;
    }
    std::optional<std::vector<EnvVariable>> variables() const override {
      ++lists;
      // The first of two entries with the same name wins, so the result holds 2 and not 3. The raw
      // text differs from the number to show which of them is used.
      return std::vector<EnvVariable>{{"APP_X", EnvValue{"1", Value::integer(2)}}, {"APP_X", EnvValue{"3", Value::integer(3)}}};
    }
    mutable int lists = 0;
  } listing;
  // APP_NONE is not in the list. That alone makes the reference unresolved, with no lookup to
  // confirm it.
  request.layers = {json(R"({"a": "${env:APP_X}", "b": "${env:APP_NONE}"})")};
  out = run_to_string(request, listing);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), ErrorKind::InterpProblems);
  request.layers = {json(R"({"a": "${env:APP_X}", "b": "${env:APP_X}"})")};
  out = run_to_string(request, listing);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(*out, R"({"a":2,"b":2,"x":2})" "\n");
  // Two requests ran against this Env, the failed one included, and each took the list once.
  EXPECT_EQ(listing.lists, 2);
}

// An empty prefix would take every variable: refused before any source is
// read, as the program refuses it.
TEST(Pipeline, AnEmptyEnvironmentPrefixIsRefused) {
  Request request;
  // Were the source opened first, the error would be about this file and not about the prefix.
  request.layers = {Source::file("/nonexistent/plyx.json")};
  // An empty prefix is not the same as none: leaving env_prefix unset adds no environment layer,
  // while this asks for one.
  request.env_prefix = "";
  auto out = run_to_string(request, test::FakeEnv{{"A", EnvValue{"1", Value::integer(1)}}});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), ErrorKind::PathSyntax);
  EXPECT_EQ(out.error().message(), "an empty environment prefix would take every variable as a key path");
}

TEST(Pipeline, UnsetRemovesKeysBeforeInterpolation) {
  Request request;
  request.layers = {json(R"({"a": {"b": 1, "c": 2, "d": 3}, "x": "${a.b}", "keep": 1})")};
  // The override adds a.e and the removal below takes it out again, so removals must come after
  // the overrides.
  request.set = {leaf("a.e=5")};
  // The last two paths name nothing, one because the first key is missing and one because `keep`
  // is a number with no members. Neither is an error, and `keep` stays.
  request.unset = {*RefPath::from_str("a.c"), *RefPath::from_str("a.e"), *RefPath::from_str("nope.deeper"),
                   *RefPath::from_str("keep.inside")};
  request.output.pretty = false;
  auto out = run(request);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  // Interpolation is still off, so the reference is written as plain text.
  EXPECT_EQ(*out, R"({"a":{"b":1,"d":3},"x":"${a.b}","keep":1})" "\n");

  // A removed key is gone for references too.
  request.interpolate = true;
  request.unset = {*RefPath::from_str("a.b")};
  auto unresolved = run(request);
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error().kind(), ErrorKind::InterpProblems);

  request.unset = {*RefPath::from_str("a[0]")};
  request.layers = {Source::file("/nonexistent/plyx.json")};
  auto index = run(request);
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().kind(), ErrorKind::IndexInKeyPath);  // before any source is read
}

// A table's removals are one pass over it, not one each: seconds before,
// milliseconds after. What stays keeps its order, and its origins.
TEST(Pipeline, UnsetManyKeysOfABigTableInOnePass) {
  constexpr std::size_t kKeys = 200000;
  // One key in ten of the 200000, which leaves 180000.
  constexpr std::size_t kGone = 20000;
  std::string text = "{\"t\": {";
  // The line feed before every key but the first gives each key a line of its own, so the key
  // numbered i stands on line i + 1. The origin check at the end relies on this.
  for (std::size_t i = 0; i < kKeys; ++i) text += (i == 0 ? "\"k" : ",\n\"k") + std::to_string(i) + "\": " + std::to_string(i);
  text += "}, \"n\": {\"a\": {\"b\": 1, \"c\": 2}, \"d\": 3}}";
  Request request;
  request.layers = {json(text)};
  request.track_origins = true;
  // Every tenth key, from the end backwards, some twice; nested paths, the
  // inside of a member that goes too, and paths that name nothing.
  for (std::size_t i = kGone; i-- > 0;) request.unset.push_back(*RefPath::from_str("t.k" + std::to_string(i * 10)));
  // t.k0 is asked for a second time here, n.d.e lies inside the removed n.d, and t.k5.x steps into
  // a number, which must leave k5 in place.
  for (const char* path : {"t.k0", "n.a.b", "n.d", "n.d.e", "t.k5.x", "t.none", "none.x"}) {
    request.unset.push_back(*RefPath::from_str(path));
  }
  auto document = build(request, NoEnv());
  ASSERT_TRUE(document.has_value()) << document.error().text();
  const Map& t = document->root().unchecked_object().find("t")->unchecked_object();
  ASSERT_EQ(t.size(), kKeys - kGone);
  // Counts positions among the keys that stay while i runs over the original ones, so the loop
  // proves the order as well as the presence.
  std::size_t next = 0;
  for (std::size_t i = 0; i < kKeys; ++i) {
    if (i % 10 == 0) {
      EXPECT_EQ(t.find("k" + std::to_string(i)), nullptr);
      continue;
    }
    ASSERT_EQ(t.key_at(next), "k" + std::to_string(i));
    ++next;
  }
  auto place = document->origin("t.k199999");
  ASSERT_TRUE(place.has_value()) << place.error().text();
  EXPECT_EQ(place->place.line, kKeys);
  StringSink sink;
  // Of n only a.c is left: a.b went by itself and d as a whole.
  auto out = write_at(*document, "n", Output{Format::Json, false, std::nullopt}, sink);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(sink.text, R"({"a":{"c":2}})" "\n");
}

TEST(Pipeline, WriteAtGivesOneValueAsAScriptReadsIt) {
  Request request;
  // The second layer replaces the text in `when` with a real datetime, so the row for it shows the
  // merged value.
  request.layers = {json(R"({"big": 18446744073709551615, "text": "two\nlines", "f": 1.5, "on": true, "none": null,
                             "t": {"a": 1, "b": [1, 2]}, "list": [1, "x"], "when": "1979-05-27"})"),
                    toml("when = 1979-05-27T07:32:00Z\n")};
  request.output.format = Format::Json;
  auto document = build(request, NoEnv());
  ASSERT_TRUE(document.has_value()) << document.error().text();
  struct Row {
    const char* path;
    Format format;
    std::string out;  // or the error's kind, after `!`
  };
  // A string is written as its bare characters, its line feed unescaped, whatever the format;
  // arrays and objects use the format's own syntax. The large integer fits JSON but not TOML. An
  // absent step is NotFound, while a step into a string is WrongKind.
  const Row rows[] = {
      {"big", Format::Json, "18446744073709551615\n"},
      {"text", Format::Json, "two\nlines\n"},
      {"text", Format::Toml, "two\nlines\n"},
      {"f", Format::Toml, "1.5\n"},
      {"on", Format::Json, "true\n"},
      {"when", Format::Json, "1979-05-27T07:32:00Z\n"},
      {"none", Format::Json, "null\n"},
      {"t", Format::Json, "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}\n"},
      {"t", Format::Toml, "a = 1\nb = [\n    1,\n    2,\n]\n"},
      {"list", Format::Toml, "[\n    1,\n    \"x\",\n]\n"},
      {"t.b[1]", Format::Toml, "2\n"},
      {"big", Format::Toml, "!IntegerOutOfRange"},
      {"none", Format::Toml, "!NullInToml"},
      {"missing", Format::Json, "!NotFound"},
      {"list[5]", Format::Json, "!NotFound"},
      {"text.x", Format::Json, "!WrongKind"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + std::string(format_name(row.format)));
    StringSink sink;
    auto written = write_at(*document, row.path, Output{row.format, true, std::nullopt}, sink);
    if (row.out.starts_with("!")) {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(error_kind_name(written.error().kind()), row.out.substr(1));
      // The sink is new for each row, so this holds every failure to writing nothing at all.
      EXPECT_TRUE(sink.text.empty());
    } else {
      ASSERT_TRUE(written.has_value()) << written.error().text();
      EXPECT_EQ(sink.text, row.out);
    }
  }
  StringSink sink;
  ASSERT_TRUE(write_at(*document, "none", Output{Format::Toml, true, "none"}, sink).has_value());
  EXPECT_EQ(sink.text, "none\n");  // the text in place of the null, unquoted as any string
  // The places a check names are the document's.
  request.layers = {json(R"({"t": {"list": [1, null]}})")};
  auto nulls = build(request, NoEnv());
  ASSERT_TRUE(nulls.has_value());
  auto failed = write_at(*nulls, "t", Output{Format::Toml, true, std::nullopt}, sink);
  ASSERT_FALSE(failed.has_value());
  // The write starts at t, yet the place is given from the root, as `t.list[1]` and not `list[1]`.
  EXPECT_EQ(failed.error().message(), "cannot serialize null to TOML\n  --> t.list[1]");
}

}  // namespace
}  // namespace plyx
