// The shell completions against the parser's declaration of the arguments:
// each completion offers exactly the declared options, so an option added
// to the program cannot be forgotten in one of them, nor a removed one left
// behind. What each offers for values and files is the shell tests' part.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli.hpp"

namespace plyx::cli {
namespace {

std::string read(const std::string& name) {
  std::ifstream in(std::string(PLYX_COMPLETIONS) + "/" + name);
  EXPECT_TRUE(in) << "cannot read " << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every match of the first group of `pattern` in `text`.
std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// The declared options as `--name` and `-c`.
std::set<std::string> declared() {
  std::set<std::string> names;
  for (const ArgumentDoc& a : arguments()) {
    if (a.long_name.empty()) continue;
    names.insert("--" + std::string(a.long_name));
    if (a.short_name != 0) names.insert(std::string{'-', a.short_name});
  }
  return names;
}

TEST(Completions, BashOffersEveryDeclaredOption) {
  std::set<std::string> options = matches(read("plyx.bash"), R"(local options='([^']*)')");
  ASSERT_EQ(options.size(), 1u);
  std::set<std::string> words;
  std::istringstream list(*options.begin());
  for (std::string word; list >> word;) words.insert(word);
  EXPECT_EQ(words, declared());
}

TEST(Completions, ZshOffersEveryDeclaredOption) {
  // Specs look like '--name[...]', '*--name=[...]', '(-x --y)--name[...]' or
  // {-f+,--format=}'[...]'; the names inside an exclusion list are not specs.
  std::set<std::string> specs = matches(read("_plyx"), R"(['{,*)](--?[a-zA-Z][-a-z]*)(?=[+=]?[\[},]))");
  EXPECT_EQ(specs, declared());
}

TEST(Completions, FishOffersEveryDeclaredOption) {
  std::string text = read("plyx.fish");
  std::set<std::string> names;
  for (const std::string& name : matches(text, R"(complete -c plyx .*-l ([-a-z]+))")) names.insert("--" + name);
  for (const std::string& name : matches(text, R"(complete -c plyx .*-s ([a-zA-Z]) )")) names.insert("-" + name);
  EXPECT_EQ(names, declared());
}

}  // namespace
}  // namespace plyx::cli
