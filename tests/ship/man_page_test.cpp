// The manual page against the parser's own declaration of the arguments: the
// same entries in the same order, each with the text --help shows, so the two
// cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "cli.hpp"

namespace plyx::cli {
namespace {

std::vector<std::string> page_lines() {
  std::ifstream in(PLYX_MAN_PAGE);
  EXPECT_TRUE(in) << "cannot read " << PLYX_MAN_PAGE;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The characters a roff escape stands for, for the escapes the page uses; an
// escape missing here fails the test rather than being compared wrongly.
std::string unescape(const std::string& text) {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\-", "-"},     {"\\(em", "\u2014"}, {"\\(ga", "`"}, {"\\(aq", "'"}, {"\\(dq", "\""},
      {"\\(bu", "\u2022"}, {"\\e", "\\"},   {"\\&", ""},    {"\\fB", ""},   {"\\fI", ""},
      {"\\fR", ""},     {"\\fP", ""},       {"\\ ", " "},
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    bool known = false;
    for (const auto& [escape, meaning] : kEscapes) {
      if (text.compare(i, escape.size(), escape) == 0) {
        out += meaning;
        i += escape.size();
        known = true;
        break;
      }
    }
    if (!known) {
      ADD_FAILURE() << "unknown escape in: " << text;
      out += text[i++];
    }
  }
  return out;
}

// Splits macro arguments, honouring double quotes.
std::vector<std::string> macro_args(const std::string& rest) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, any = false;
  for (char c : rest) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

// The text a line contributes: font macros give their arguments (alternating
// ones joined without spaces); every other request only breaks the text.
std::string text_of(const std::string& line) {
  if (!line.starts_with('.')) return unescape(line);
  std::string name = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
  std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
  static const std::vector<std::string> kSingle = {"B", "I"};
  static const std::vector<std::string> kAlternating = {"BR", "RB", "IR", "RI", "BI", "IB"};
  std::string out;
  if (std::ranges::find(kSingle, name) != kSingle.end()) {
    for (const std::string& a : macro_args(rest)) out += (out.empty() ? "" : " ") + a;
  } else if (std::ranges::find(kAlternating, name) != kAlternating.end()) {
    for (const std::string& a : macro_args(rest)) out += a;
  } else {
    return " ";
  }
  return unescape(out);
}

std::string squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct Entry {
  std::string tag;   // as rendered: `-f, --format FORMAT`
  std::string body;  // rendered text, whitespace squeezed
};

// The `.TP` entries of one section, in page order.
std::vector<Entry> entries(const std::string& section) {
  std::vector<Entry> found;
  std::vector<std::string> lines = page_lines();
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(".SH ")) {
      inside = line == ".SH " + section;
      continue;
    }
    if (!inside) continue;
    if (line == ".TP" && i + 1 < lines.size()) {
      found.push_back({squeeze(text_of(lines[++i])), ""});
    } else if (!found.empty() && !line.starts_with(".\\\"")) {
      found.back().body += text_of(line) + "\n";
    }
  }
  for (Entry& e : found) e.body = squeeze(e.body);
  return found;
}

std::string expected_tag(const ArgumentDoc& a) {
  if (a.long_name.empty()) return std::string(a.value_name) + "...";
  std::string tag;
  if (a.short_name != 0) {
    tag += '-';
    tag += a.short_name;
    tag += ", ";
  }
  tag += "--";
  tag += a.long_name;
  if (!a.value_name.empty()) {
    tag += ' ';
    tag += a.value_name;
  }
  return tag;
}

bool is_help_or_version(const ArgumentDoc& a) {
  return a.long_name == "help" || a.long_name == "version";
}

TEST(ManPage, ListsEveryArgumentInDeclarationOrder) {
  std::vector<std::string> page;
  for (const Entry& e : entries("ARGUMENTS")) page.push_back(e.tag);
  for (const Entry& e : entries("OPTIONS")) page.push_back(e.tag);
  std::vector<std::string> declared;
  for (const ArgumentDoc& a : arguments()) declared.push_back(expected_tag(a));
  EXPECT_EQ(page, declared);
}

// Help and version are described in the page's own words; every other entry
// opens with the long help, then the possible values when there are any.
// Further text may follow: the page can say more than --help does.
TEST(ManPage, EachEntryCarriesTheLongHelp) {
  std::vector<Entry> page = entries("ARGUMENTS");
  for (const Entry& e : entries("OPTIONS")) page.push_back(e);
  for (const ArgumentDoc& a : arguments()) {
    if (is_help_or_version(a)) continue;
    std::string tag = expected_tag(a);
    SCOPED_TRACE(tag);
    auto entry = std::ranges::find(page, tag, &Entry::tag);
    if (entry == page.end()) {
      ADD_FAILURE() << "the page has no entry for it";
      continue;
    }
    std::string expected = squeeze(std::string(a.long_help));
    if (!a.possible_values.empty()) {
      expected += " Possible values: ";
      for (std::size_t i = 0; i < a.possible_values.size(); ++i) {
        expected += std::string(i ? ", " : "") + std::string(a.possible_values[i]);
      }
      expected += ".";
    }
    EXPECT_EQ(entry->body.substr(0, expected.size()), expected);
    if (a.possible_values.empty()) {
      EXPECT_EQ(entry->body.find("Possible values"), std::string::npos);
    }
  }
}

TEST(ManPage, SynopsisNamesEveryOption) {
  std::string synopsis;
  bool inside = false;
  for (const std::string& line : page_lines()) {
    if (line.starts_with(".SH ")) inside = line == ".SH SYNOPSIS";
    else if (inside) synopsis += text_of(line) + " ";
  }
  for (const ArgumentDoc& a : arguments()) {
    std::string spelled = a.long_name.empty()        ? std::string(a.value_name)
                          : a.long_name == "format" ? std::string("-f ")
                                                    : "--" + std::string(a.long_name);
    EXPECT_NE(synopsis.find(spelled), std::string::npos) << spelled;
    if (!a.value_name.empty()) {
      EXPECT_NE(synopsis.find(std::string(a.value_name)), std::string::npos);
    }
  }
}

TEST(ManPage, HeaderAndNameMatchTheProgram) {
  std::vector<std::string> lines = page_lines();
  auto th = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with(".TH "); });
  ASSERT_NE(th, lines.end());
  std::string version = version_text();  // "plyx 0.3.0\n"
  version.pop_back();
  EXPECT_NE(th->find("\"" + version + "\""), std::string::npos) << *th;

  auto name = std::ranges::find(lines, ".SH NAME");
  ASSERT_NE(name, lines.end());
  std::string about = short_help().substr(0, short_help().find('\n'));
  about[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(about[0])));
  EXPECT_EQ(text_of(*(name + 1)), "plyx - " + about);
}

// A bare `-` is typeset as a hyphen, which cannot be pasted into a shell; every
// minus in the text must be `\-`. Only the date in the header keeps its hyphens.
TEST(ManPage, EveryMinusIsEscaped) {
  std::vector<std::string> lines = page_lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(".\\\"") || line.starts_with(".TH ")) continue;
    for (std::size_t at = line.find('-'); at != std::string::npos; at = line.find('-', at + 1)) {
      EXPECT_TRUE(at > 0 && line[at - 1] == '\\') << "line " << i + 1 << ": " << line;
    }
  }
}

}  // namespace
}  // namespace plyx::cli
