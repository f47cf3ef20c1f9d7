#include "plyx/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "plyx/pipeline.hpp"
#include "support.hpp"

namespace plyx {
namespace {

// Sets variables for one test and removes them afterwards.
class ProcessEnvTest : public ::testing::Test {
 protected:
  void set(const std::string& name, const char* value) {
    ASSERT_EQ(::setenv(name.c_str(), value, 1), 0);
    names_.push_back(name);
  }
  void TearDown() override {
    for (const auto& n : names_) ::unsetenv(n.c_str());
  }
  ProcessEnv env_;

 private:
  std::vector<std::string> names_;
};

TEST_F(ProcessEnvTest, RawIsTheTextExactly) {
  const std::vector<std::string> values = {"8080", " 8080", "foo", "", "${a}", "caf\xC3\xA9"};
  for (const auto& v : values) {
    SCOPED_TRACE(v);
    set("PLYX_TEST_VAR", v.c_str());
    auto got = env_.lookup("PLYX_TEST_VAR");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->raw, v);
  }
}

TEST_F(ProcessEnvTest, TextThatIsNotJsonIsTypedAsAString) {
  const std::vector<std::string> values = {"foo", "", "[a,b]", "007", "${a}"};
  for (const auto& v : values) {
    SCOPED_TRACE(v);
    set("PLYX_TEST_VAR", v.c_str());
    auto got = env_.lookup("PLYX_TEST_VAR");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->typed, Value::string(v));
  }
}

// Typing goes through the JSON reader.
TEST_F(ProcessEnvTest, JsonTextIsTyped) {
  Map obj;
  obj.insert("a", Value::integer(1));
  const std::vector<std::pair<std::string, Value>> cases = {
      {"8080", Value::integer(8080)},
      {" 8080 ", Value::integer(8080)},
      {"true", Value::boolean(true)},
      {"null", Value::null()},
      {"1.0", Value::floating(1.0)},
      {"[\"a\",\"b\"]", Value::array({Value::string("a"), Value::string("b")})},
      {"{\"a\":1}", Value::object(obj)},
  };
  for (const auto& [text, typed] : cases) {
    SCOPED_TRACE(text);
    set("PLYX_TEST_VAR", text.c_str());
    auto got = env_.lookup("PLYX_TEST_VAR");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->raw, text);
    EXPECT_EQ(got->typed, typed);
  }
}

TEST_F(ProcessEnvTest, AbsentWhenUnsetOrNotUtf8) {
  ::unsetenv("PLYX_TEST_UNSET");
  EXPECT_FALSE(env_.lookup("PLYX_TEST_UNSET").has_value());
  set("PLYX_TEST_BAD", "ab\xFF");
  EXPECT_FALSE(env_.lookup("PLYX_TEST_BAD").has_value());
  set("PLYX_TEST_OVERLONG", "\xC0\xAF");
  EXPECT_FALSE(env_.lookup("PLYX_TEST_OVERLONG").has_value());
}

// A name holding `=` or NUL can never be a variable's name; it must not match
// a variable whose value happens to continue the name.
TEST_F(ProcessEnvTest, NamesThatCannotExistAreAbsent) {
  set("PLYX_TEST_A", "B=C");
  ASSERT_TRUE(env_.lookup("PLYX_TEST_A").has_value());
  EXPECT_FALSE(env_.lookup("PLYX_TEST_A=B").has_value());
  EXPECT_FALSE(env_.lookup(std::string_view("PLYX_TEST_A\0x", 13)).has_value());
}

TEST(MapEnv, TypesItsTextsAsTheProcessesAndListsItsNamesInOrder) {
  MapEnv env;
  env.set("PORT", "9090");
  env.set("HOST", "db.internal");
  env.set("PORT", "[1, 2]");  // replaces
  auto port = env.lookup("PORT");
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(port->raw, "[1, 2]");
  EXPECT_TRUE(port->typed.is_array());
  auto host = env.lookup("HOST");
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->typed, Value::string("db.internal"));
  EXPECT_FALSE(env.lookup("HOS").has_value());
  EXPECT_EQ(env.names(), (std::vector<std::string>{"HOST", "PORT"}));
  auto all = env.variables();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].name, "PORT");
  EXPECT_EQ((*all)[1].value->raw, "[1, 2]");
  EXPECT_TRUE((*all)[1].value->typed.is_array());

  // Text that is not UTF-8 is refused as the process's is.
  env.set("BAD", "caf\xE9");
  EXPECT_FALSE(env.lookup("BAD").has_value());
  all = env.variables();
  EXPECT_EQ((*all)[0].name, "BAD");
  EXPECT_FALSE((*all)[0].value.has_value());
}

// The process's environment replaced by exactly `entries` for one test,
// entries a C library lookup would never make: no `=`, a name twice.
class FakeEnviron {
 public:
  explicit FakeEnviron(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
    saved_ = environ;
    environ = pointers_.data();
  }
  FakeEnviron(const FakeEnviron&) = delete;
  FakeEnviron& operator=(const FakeEnviron&) = delete;
  ~FakeEnviron() { environ = saved_; }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
  char** saved_;
};

TEST(ProcessEnvList, EachEntryOnceWithItsOwnValue) {
  FakeEnviron fake({"APP_A=1", "APP_NOVALUE", "APP_A=2", "APP_B={\"x\": [1]}", "APP_BAD=caf\xE9", "=empty"});
  auto all = ProcessEnv().variables();
  ASSERT_TRUE(all.has_value());
  std::vector<std::string> seen;
  for (const EnvVariable& v : *all) seen.push_back(v.name + "=" + (v.value ? v.value->raw : "(not UTF-8)"));
  EXPECT_EQ(seen, (std::vector<std::string>{"APP_A=1", "APP_A=2", "APP_B={\"x\": [1]}", "APP_BAD=(not UTF-8)", "=empty"}));
  EXPECT_TRUE((*all)[2].value->typed.is_object());
  EXPECT_EQ(ProcessEnv().names(), (std::vector<std::string>{"APP_A", "APP_A", "APP_B", "APP_BAD", ""}));

  // A value that is not UTF-8 fails the layer that takes it.
  Request request;
  request.env_prefix = "APP_";
  auto out = run_to_string(request, ProcessEnv());
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), ErrorKind::NotUtf8);
  EXPECT_EQ(out.error().message(), "environment variable `APP_BAD` is not UTF-8 text");
}

// The entry without a value is no variable, not one that is not UTF-8; the
// layer and a reference read the first of two entries.
TEST(ProcessEnvList, TheLayerAndReferencesReadTheFirstEntry) {
  FakeEnviron fake({"APP_A=1", "APP_NOVALUE", "APP_A=2", "APP_B__C=[true]"});
  Request request;
  request.layers = {Source::in_memory("a.json", R"({"r": "${env:APP_A}", "s": "x${env:APP_A}"})")};
  request.env_prefix = "APP_";
  request.interpolate = true;
  request.output.pretty = false;
  auto out = run_to_string(request, ProcessEnv());
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(*out, R"({"r":1,"s":"x1","a":1,"b":{"c":[true]}})" "\n");
}

// Each variable of the environment looked up by name walked the whole
// environment: seconds at this size before, milliseconds after.
TEST(ProcessEnvList, ManyVariablesAndReferencesTakeLinearTime) {
  constexpr std::size_t kVariables = 20000;
  std::vector<std::string> entries;
  std::string text = "{";
  for (std::size_t i = 0; i < kVariables; ++i) {
    entries.push_back("APP_K" + std::to_string(i) + "=" + std::to_string(i));
    text += (i == 0 ? "\"r" : ", \"r") + std::to_string(i) + "\": \"${env:APP_K" + std::to_string(i) + "}\"";
  }
  text += "}";
  FakeEnviron fake(std::move(entries));
  Request request;
  request.layers = {Source::in_memory("a.json", std::move(text))};
  request.env_prefix = "APP_";
  request.interpolate = true;
  request.track_origins = true;
  auto document = build(request, ProcessEnv());
  ASSERT_TRUE(document.has_value()) << document.error().text();
  EXPECT_EQ(document->root().unchecked_object().size(), 2 * kVariables);
  EXPECT_EQ(document->layers().size(), 1 + kVariables);
  EXPECT_EQ(document->get<std::int64_t>("r19999"), 19999);
  EXPECT_EQ(document->get<std::int64_t>("k19999"), 19999);
}

}  // namespace
}  // namespace plyx
