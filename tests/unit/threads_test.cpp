// Several threads at once: building documents side by side (the first build
// sets up process-wide state: the hash secret, the SIGBUS guard of mapped
// files) and reading one finished document from many threads. Meant for the
// ThreadSanitizer build (`cmake --preset tsan`), where a race is an error;
// elsewhere they check that every thread sees the same answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plyx/pipeline.hpp"
#include "plyx/sink.hpp"

namespace plyx {
namespace {

constexpr int kThreads = 4;

// A file big enough to be mapped, with keys enough for the maps' indexes.
std::string big_file() {
  std::string path = ::testing::TempDir() + "threads_" + std::to_string(::getpid()) + ".json";
  std::ofstream out(path, std::ios::binary);
  out << "{\"service\": {\"host\": \"db\", \"port\": 5432}, \"items\": {";
  for (int i = 0; i < 4000; ++i) {
    out << (i ? ", " : "") << "\"key" << i << "\": \"value number " << i << " of the big file\"";
  }
  out << "}}";
  return path;
}

Request request_for(const std::string& path) {
  Request request;
  request.layers.push_back(Source::file(path));
  request.layers.push_back(Source::in_memory(
      "over.toml", "[service]\nport = 6432\nurl = \"${service.host}:${service.port}\"\n"));
  request.set.push_back(*PathLeaf::from_str("service.name=${env:USER_NAME}"));
  request.env_prefix = "APP_";
  request.interpolate = true;
  request.map_files = true;
  request.track_origins = true;
  return request;
}

MapEnv environment() {
  MapEnv env;
  env.set("USER_NAME", "ada");
  env.set("APP_SERVICE__TIMEOUT", "30");
  return env;
}

std::string written(const Document& doc) {
  StringSink sink;
  Output output;
  output.format = Format::Json;
  EXPECT_TRUE(write(doc, output, sink).has_value());
  return sink.text;
}

TEST(Threads, BuildsSideBySideGiveTheSameDocument) {
  const std::string path = big_file();
  const MapEnv env = environment();
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      BuildResult doc = build(request_for(path), env);
      if (doc.has_value()) results[t] = written(*doc);
    });
  }
  for (std::thread& t : threads) t.join();
  std::remove(path.c_str());
  ASSERT_FALSE(results[0].empty());
  EXPECT_NE(results[0].find("\"url\": \"db:6432\""), std::string::npos);
  for (const std::string& result : results) EXPECT_EQ(result, results[0]);
}

TEST(Threads, OneDocumentReadFromManyThreads) {
  const std::string path = big_file();
  const MapEnv env = environment();
  BuildResult doc = build(request_for(path), env);
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  const std::string whole = written(*doc);
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        wrong[t] += doc->get<std::string>("service.url").value_or("") != "db:6432";
        wrong[t] += doc->get<std::int64_t>("service.timeout").value_or(0) != 30;
        wrong[t] += doc->find("items.key3999") == nullptr;
        wrong[t] += !doc->origin("service.port").has_value();
        wrong[t] += doc->sources_changed().has_value();
        if (round % 5 == 0) wrong[t] += written(*doc) != whole;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::remove(path.c_str());
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace plyx
