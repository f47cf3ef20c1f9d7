// The shell completions against the parser's declaration of the arguments:
// each completion offers exactly the declared options, so an option added
// to the program cannot be forgotten in one of them, nor a removed one left
// behind. What each offers for values and files is the shell tests' part.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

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

// The option name (`--name`, `-c`) that starts at `at`, or nothing.
std::string_view option_at(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  if (end < text.size() && text[end] == '-') ++end;
  if (end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end++]))) return {};
  while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
  if (text[at + 1] != '-' && end != at + 2) return {};
  return text.substr(at, end - at);
}

// The word after each `marker` on the lines that start with `prefix`.
std::set<std::string> words_after(const std::string& text, std::string_view prefix, std::string_view marker) {
  std::set<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(prefix)) continue;
    for (std::size_t at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
      std::size_t start = at + marker.size();
      found.insert(line.substr(start, line.find(' ', start) - start));
    }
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
  std::string text = read("plyx.bash");
  constexpr std::string_view kList = "local options='";
  std::size_t start = text.find(kList);
  ASSERT_NE(start, std::string::npos);
  start += kList.size();
  std::set<std::string> words;
  std::istringstream list(text.substr(start, text.find('\'', start) - start));
  for (std::string word; list >> word;) words.insert(word);
  EXPECT_EQ(words, declared());
}

TEST(Completions, ZshOffersEveryDeclaredOption) {
  // Options are described as '--name[...]', '*--name=[...]', '(-x --y)--name[...]'
  // or {-f+,--format=}'[...]'; the names inside an exclusion list, `(-x --y)`,
  // are not descriptions.
  std::string text = read("_plyx");
  std::set<std::string> described;
  for (std::size_t at = text.find('-', 1); at != std::string::npos; at = text.find('-', at + 1)) {
    if (std::string_view("'{,*)").find(text[at - 1]) == std::string_view::npos) continue;
    std::string_view name = option_at(text, at);
    if (name.empty()) continue;
    std::size_t after = at + name.size();
    if (after < text.size() && (text[after] == '+' || text[after] == '=')) ++after;
    if (after < text.size() && std::string_view("[},").find(text[after]) != std::string_view::npos) {
      described.insert(std::string(name));
    }
  }
  EXPECT_EQ(described, declared());
}

TEST(Completions, FishOffersEveryDeclaredOption) {
  std::string text = read("plyx.fish");
  std::set<std::string> names;
  for (const std::string& name : words_after(text, "complete -c plyx ", " -l ")) names.insert("--" + name);
  for (const std::string& name : words_after(text, "complete -c plyx ", " -s ")) names.insert("-" + name);
  EXPECT_EQ(names, declared());
}

}  // namespace
}  // namespace plyx::cli
