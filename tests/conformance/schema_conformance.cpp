// Runs every test of the JSON Schema Test Suite's five dialects through
// plyx::Schema and prints, per dialect, how many passed and failed, required
// and optional apart. A required test that fails and is not named in the
// known differences fails the run; optional ones are only counted.
//
// Usage: schema_conformance SUITE_DIR KNOWN_DIFFERENCES
//   KNOWN_DIFFERENCES: lines `DIALECT/FILE | GROUP | TEST | reason`; `#`
//   starts a comment. `*` as TEST names every test of the group.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "plyx/env.hpp"
#include "plyx/schema.hpp"

namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged, without newline translation. A file that cannot be opened gives an
// empty string, so the caller sees no text rather than an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Strips blanks and tabs from both ends and leaves other whitespace in place. A string of nothing
// but blanks comes back empty.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t start = s.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : s.substr(start);
}

using Known = std::set<std::tuple<std::string, std::string, std::string>>;

// Builds the set of failures to tolerate, keyed by file, group and test. The reason after the
// third bar is for readers and is not kept.
Known read_known(const fs::path& path) {
  Known known;
  std::istringstream lines(read_text(path));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // A field ends at its bar, so the third one needs a bar after it too: `f | g | t | why` gives
    // f, g and t, while `f | g | t` gives two fields and is dropped below. A name that holds a bar
    // itself cannot be written here.
    for (int i = 0; i < 3; ++i) {
      std::size_t bar = line.find('|', start);
      if (bar == std::string::npos) break;
      fields.push_back(trim(line.substr(start, bar - start)));
      start = bar + 1;
    }
    if (fields.size() == 3) known.emplace(fields[0], fields[1], fields[2]);
  }
  return known;
}

struct Dialect {
  std::string dir;
  std::string uri;
};

// A known failure is counted in `failed` as well as in `known`, so passed plus failed is the
// number of tests run.
struct Tally {
  int passed = 0;
  int failed = 0;
  int known = 0;
};

// The group's schema with the directory's dialect declared, when it
// declares none: the suite leaves it to the runner.
plyx::Value with_dialect(const plyx::Value& schema, const std::string& uri) {
  // A boolean schema has no members to add to, and a dialect the schema declares itself must win
  // over the directory's.
  if (!schema.is_object() || schema.unchecked_object().contains("$schema")) return schema;
  plyx::Map members;
  members.insert("$schema", plyx::Value::string(uri));
  for (const auto& member : schema.unchecked_object()) members.insert(member.key, member.value);
  return plyx::Value::object(std::move(members));
}

}  // namespace

// Exits with 2 on wrong usage, 77 when the suite is absent so that a test driver can tell a skip
// from a pass, 1 on unexpected failures and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: schema_conformance SUITE_DIR KNOWN_DIFFERENCES\n";
    return 2;
  }
  fs::path suite = argv[1];
  if (!fs::is_directory(suite / "tests")) {
    std::cout << "skipped: the JSON Schema Test Suite is not at " << suite.string() << "\n";
    return 77;
  }
  Known known = read_known(argv[2]);
  // The entries of `known` that excused a failure; what is left over at the end is reported as
  // stale.
  std::set<std::tuple<std::string, std::string, std::string>> used;
  const Dialect dialects[] = {
      {"draft4", "http://json-schema.org/draft-04/schema#"},
      {"draft6", "http://json-schema.org/draft-06/schema#"},
      {"draft7", "http://json-schema.org/draft-07/schema#"},
      {"draft2019-09", "https://json-schema.org/draft/2019-09/schema"},
      {"draft2020-12", "https://json-schema.org/draft/2020-12/schema"},
  };
  bool verbose = std::getenv("PLYX_CONFORMANCE_VERBOSE") != nullptr;
  int unexpected = 0;
  for (const Dialect& dialect : dialects) {
    Tally required, optional;
    std::vector<fs::path> files;
    // This constructor throws when the directory does not exist, so a suite must hold all five
    // dialects.
    for (const auto& entry : fs::recursive_directory_iterator(suite / "tests" / dialect.dir)) {
      if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the output the same from run to
    // run.
    std::ranges::sort(files);
    for (const fs::path& file : files) {
      // With forward slashes on every platform, as in `draft7/optional/format/x.json`: the
      // searches below and the FILE part of a known difference both depend on this spelling.
      std::string relative = fs::relative(file, suite / "tests").generic_string();
      bool is_optional = relative.find("/optional/") != std::string::npos;
      bool formats = relative.find("/optional/format/") != std::string::npos;
      Tally& tally = is_optional ? optional : required;
      plyx::Value groups = plyx::json_or_string(read_text(file));
      if (!groups.is_array()) {
        std::cerr << relative << ": not a JSON array\n";
        ++unexpected;
        continue;
      }
      plyx::SchemaOptions options;
      // Formats are asserted just for the files under optional/format; elsewhere `format` must not
      // make a value invalid.
      options.assert_formats = formats;
      // The suite's schemas refer to remote ones under this prefix, which is mapped to the suite's
      // own directory.
      options.maps.emplace_back("http://localhost:1234/", (suite / "remotes").string());
      for (const plyx::Value& group : groups.unchecked_array()) {
        std::string group_name = group.get_or<std::string>("description", "").value_or("");
        const plyx::Value* schema = group.find("schema");
        const plyx::Value* tests = group.find("tests");
        if (schema == nullptr || tests == nullptr || !tests->is_array()) continue;
        // Compiled once for the group. When that fails, each of its tests fails with the compile
        // error, even those that expect an invalid value.
        auto compiled = plyx::Schema::compile(with_dialect(*schema, dialect.uri), options, relative);
        for (const plyx::Value& test : tests->unchecked_array()) {
          std::string test_name = test.get_or<std::string>("description", "").value_or("");
          bool valid = test.get_or<bool>("valid", false).value_or(false);
          const plyx::Value* data = test.find("data");
          bool pass = false;
          std::string why;
          if (!compiled) {
            why = "does not compile: " + compiled.error().text();
          } else if (data != nullptr) {
            // Both ways of validating are run and must agree: a value is valid when accepts() says
            // true and validate() lists nothing. True with one listed error fails the test,
            // whatever the suite expects.
            auto verdict = compiled->accepts(*data);
            auto listed = compiled->validate(*data);
            if (!verdict || !listed) {
              why = "fails: " + (verdict ? listed.error() : verdict.error()).text();
            } else if (*verdict != listed->empty()) {
              why = "accepts() and validate() disagree";
            } else {
              pass = *verdict == valid;
              if (!pass) why = valid ? "refused a valid value" : "accepted an invalid value";
            }
          }
          if (pass) {
            ++tally.passed;
            continue;
          }
          auto key = std::make_tuple(relative, group_name, test_name);
          auto group_key = std::make_tuple(relative, group_name, std::string("*"));
          // The exact entry is credited before the `*` one, so a `*` entry beside it counts as
          // used only if another test of the group fails.
          if (known.contains(key) || known.contains(group_key)) {
            used.insert(known.contains(key) ? key : group_key);
            ++tally.known;
            ++tally.failed;
            continue;
          }
          ++tally.failed;
          if (!is_optional) ++unexpected;
          if (!is_optional || verbose) {
            std::cout << "FAIL " << relative << " | " << group_name << " | " << test_name << ": " << why << "\n";
          }
        }
      }
    }
    std::cout << dialect.dir << ": required " << required.passed << " passed, " << required.failed << " failed";
    if (required.known > 0) std::cout << " (" << required.known << " known)";
    std::cout << "; optional " << optional.passed << " passed, " << optional.failed << " failed\n";
  }
  // Stale entries are printed but leave the exit status alone.
  for (const auto& entry : known) {
    if (!used.contains(entry)) {
      std::cout << "known difference no longer seen: " << std::get<0>(entry) << " | " << std::get<1>(entry) << " | "
                << std::get<2>(entry) << "\n";
    }
  }
  return unexpected == 0 ? 0 : 1;
}
