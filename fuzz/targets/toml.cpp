#include "toml/toml.hpp"

#include <algorithm>

#include "check.hpp"
#include "plyx/value.hpp"
#include "targets.hpp"

namespace plyx::fuzz {

namespace {

// The tree a TOML text reads back as: in every table that gets a section
// (the root, sub-tables, elements of arrays of tables), the key lines come
// before the sub-tables and arrays of tables, each group in member order.
// Inline values keep their order.
Value laid_out(const Value& table) {
  auto is_table_array = [](const Value& v) {
    return v.is_array() && !v.as_array().empty() &&
           std::ranges::all_of(v.as_array(), [](const Value& e) { return e.is_object(); });
  };
  Map inline_members;
  Map sections;
  for (const Map::Entry& member : table.as_object()) {
    if (member.value.is_object()) {
      sections.append_unique(member.key, laid_out(member.value));
    } else if (is_table_array(member.value)) {
      Array elements;
      for (const Value& element : member.value.as_array()) elements.push_back(laid_out(element));
      sections.append_unique(member.key, Value::array(std::move(elements)));
    } else {
      inline_members.append_unique(member.key, member.value);
    }
  }
  for (Map::Entry& section : std::move(sections).take_entries()) {
    inline_members.append_unique(std::move(section.key), std::move(section.value));
  }
  return Value::object(std::move(inline_members));
}

}  // namespace

int toml(const std::uint8_t* data, std::size_t size) {
  std::string_view text = as_text(data, size);
  auto tree = toml::read(text);
  if (!tree) {
    check_message("toml::read", tree.error().message());
    return 0;
  }
  if (!tree->is_object()) finding("the TOML reader gave a root that is not a table", dump(*tree));
  // TOML has no null, its integers are signed and its date-times are read
  // into canonical text, so the output conversion must take whatever the
  // reader built.
  auto checked = to_toml(*tree);
  if (!checked) finding("to_toml refused a tree the TOML reader built", checked.error().message());

  Value expected = laid_out(*tree);
  for (bool pretty : {true, false}) {
    std::string written;
    toml::write(*tree, pretty, written);
    auto again = toml::read(written);
    if (!again) {
      finding(pretty ? "pretty TOML output does not read back" : "compact TOML output does not read back",
              written + "\n" + again.error().message());
    }
    check_equal(pretty ? "pretty TOML round trip changed the tree"
                       : "compact TOML round trip changed the tree",
                expected, *again);
    // Laid out once, a tree keeps its text.
    std::string rewritten;
    toml::write(*again, pretty, rewritten);
    if (rewritten != written) finding("TOML written twice gave two texts", written + "\n----\n" + rewritten);
  }
  return 0;
}

}  // namespace plyx::fuzz
