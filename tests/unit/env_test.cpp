#include "plyx/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
}

}  // namespace
}  // namespace plyx
