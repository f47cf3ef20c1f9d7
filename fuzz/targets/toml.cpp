#include "read/toml.hpp"
#include "write/toml.hpp"

#include "check.hpp"
#include "check/output_checks.hpp"
#include "targets.hpp"

namespace plyx::fuzz {

int toml(const std::uint8_t* data, std::size_t size) {
  std::string_view text = as_text(data, size);
  Arena arena;
  Builder builder(arena);
  auto tree = toml::read(text, builder);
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

  check_shared_read("toml::read", *tree, [&](Builder& own) { return toml::read(text, own, toml::ReadOptions{.share = true}); });

  Value expected = toml_layout(*tree);
  for (bool pretty : {true, false}) {
    std::string written;
    toml::write(*tree, pretty, written);
    auto again = toml::read(written, builder);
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
