/*
 * Checks how option texts become a runnable request, and what happens to a document that breaks
 * its schema. prepare parses the texts and compiles the schema; run_to_string or build then reads
 * the layers and the environment, and check compares the built document with the schema. The last
 * test counts compilations in a SchemaCache, first directly and then through prepare. Tests that
 * need files share one scratch directory per process, which the cache test removes at its end.
 */
#include "plyx/request.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "support.hpp"

namespace plyx {
namespace {

// The process id keeps test programs running side by side apart. The directory is made on every
// call, so a test still gets one after another has removed it.
std::filesystem::path scratch(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("plyx-request-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

// The temporary stream is closed at the end of the statement, so the text is written out before
// the caller goes on. Existing content is replaced.
void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(Prepare, TurnsEveryOptionTextIntoTheRequest) {
  RequestOptions options;
  options.layers = {Source::in_memory("a.json", R"({"a": {"b": 1, "c": 2}, "l": [1]})"),
                    Source::in_memory("b.json", R"({"l": [2]})")};
  // The value after `=` is typed: 5 arrives as a number, and the quoted y as a string.
  options.set = {"a.b=5", "x=\"y\""};
  options.unset = {"a.c"};
  options.arrays = {"l=append"};
  options.env_prefix = "APP_";
  options.output.format = Format::Toml;
  options.output.pretty = false;
  auto prepared = prepare(std::move(options));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().text();
  EXPECT_FALSE(prepared->schema);
  EXPECT_FALSE(prepared->request.track_origins);
  MapEnv env;
  // Set after prepare, so the variable is read when the request runs. Without the prefix, `A__D`
  // becomes the path a.d.
  env.set("APP_A__D", "7");
  auto text = run_to_string(prepared->request, env);
  ASSERT_TRUE(text.has_value()) << text.error().text();
  // Every option leaves a trace: b went from 1 to 5, c is gone, d came from the environment, and l
  // holds both layers' elements instead of the last layer's alone.
  EXPECT_EQ(*text, "l = [1, 2]\nx = \"y\"\n\n[a]\nb = 5\nd = 7\n");
}

TEST(Prepare, RefusesMalformedTextsBeforeAnythingIsRead) {
  auto with = [](void (*edit)(RequestOptions&)) {
    RequestOptions options;
    // The path does not exist, so a prepare that opened its layers would fail with FileNotFound,
    // which the loop below rules out.
    options.layers = {Source::file("/nonexistent/never-read.json")};
    edit(options);
    return options;
  };
  // One bad entry is enough: `a=1` is fine, but `port` after it has no `=`.
  const std::pair<RequestOptions, std::string> rows[] = {
      {with([](RequestOptions& o) { o.set = {"a=1", "port"}; }), "invalid set entry 'port': expected KEY.PATH=VALUE"},
      {with([](RequestOptions& o) { o.unset = {"a..b"}; }), "empty segment in path `a..b`"},
      {with([](RequestOptions& o) { o.arrays = {"a=sideways"}; }), ""},
  };
  for (const auto& [options, message] : rows) {
    auto prepared = prepare(options);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_NE(prepared.error().kind(), ErrorKind::FileNotFound) << prepared.error().text();
    if (!message.empty()) {
      EXPECT_EQ(prepared.error().message(), message);
    }
  }
}

// Origins cost a good part of a big build, so a document is built without
// them and again with them only when it has violations to place; a layer
// that cannot be read twice has them from the start.
TEST(Prepare, ASchemaChecksTheDocumentAndPlacesEachViolation) {
  auto schema = scratch("schema.json");
  write_file(schema, R"({"properties": {"port": {"maximum": 10}}})");
  RequestOptions options;
  options.layers = {Source::in_memory("a.json", "{\"port\": 80}\n")};
  options.schema = schema.string();
  // Copied after the schema is set, so both requests have it and differ only in their layer.
  RequestOptions from_stdin = options;
  from_stdin.layers = {Source::standard_input(Format::Json)};
  auto prepared_stdin = prepare(from_stdin);
  ASSERT_TRUE(prepared_stdin.has_value());
  EXPECT_TRUE(prepared_stdin->request.track_origins);
  auto prepared = prepare(options);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().text();
  EXPECT_FALSE(prepared->request.track_origins);
  test::FakeEnv env;
  auto document = build(prepared->request, env);
  ASSERT_TRUE(document.has_value());
  // A value in the result means the document was turned down, and carries the violations, the
  // layers and the finished error.
  auto rejected = check(*prepared, *document, env);
  ASSERT_TRUE(rejected.has_value());
  // check leaves the document with an empty root, so its content cannot be used afterwards.
  EXPECT_EQ(document->root(), Value::object());
  EXPECT_EQ(rejected->layers.size(), 1u);
  ASSERT_EQ(rejected->violations.size(), 1u);
  EXPECT_EQ(rejected->violations[0].path, "port");
  ASSERT_TRUE(rejected->violations[0].origin.has_value());
  // Counted from 1 in `{"port": 80}`, the value 80 starts at column 10. The place in the schema,
  // 1:37, likewise points at the value 10 and not at the word maximum.
  EXPECT_EQ(rejected->violations[0].origin->place.column, 10u);
  EXPECT_EQ(rejected->error.message(), "the document does not match the schema " + schema.string() +
                                          " (1 violation)\n  --> port = 80 from a.json:1:10\n      expected at most 10 "
                                          "(maximum at " + schema.string() + ":1:37)");

  // A schema that cannot be read is already an error in prepare, before any document is built.
  options.schema = (schema.parent_path() / "missing.json").string();
  auto missing = prepare(options);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().text().find("missing.json"), std::string::npos);
}

TEST(SchemaCache, CompilesAFileOnceUntilItChanges) {
  auto path = scratch("cached.json");
  write_file(path, R"({"maximum": 5})");
  SchemaCache cache;
  SchemaOptions options;
  // The first round compiles; the other two have to be answered from the cache.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cache.compile_file(path.string(), options).has_value());
  EXPECT_EQ(cache.compiled(), 1u);
  // Other options are another schema.
  options.assert_formats = true;
  ASSERT_TRUE(cache.compile_file(path.string(), options).has_value());
  EXPECT_EQ(cache.compiled(), 2u);
  // The same size, a later time.
  write_file(path, R"({"maximum": 2})");
  // The time is moved by hand because two quick writes may get the same timestamp, and the size,
  // 14 bytes both times, would not give the change away.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  auto changed = cache.compile_file(path.string(), options);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(cache.compiled(), 3u);
  // 3 passes the old maximum of 5 but not the new one of 2, so this shows that the new text is in
  // use.
  EXPECT_EQ(changed->accepts(Value::integer(3)), false);
  // Through prepare, from threads at once.
  RequestOptions request;
  request.schema = path.string();
  // Has to match assert_formats above; with other options the threads would ask for a different
  // schema and the count would rise.
  request.schema_formats = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] { EXPECT_TRUE(prepare(request, &cache).has_value()); });
  }
  // The threads hold references to request and cache, so they have to end before either goes out
  // of scope and before the file is removed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(cache.compiled(), 3u);
  std::filesystem::remove_all(path.parent_path());
}

}  // namespace
}  // namespace plyx
