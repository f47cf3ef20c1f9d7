/*
 * Parses the bytes as JSON and, if that succeeds, holds the tree to what the writer and further
 * reads must give. Refused input ends the run once its error message is checked.
 */
#include "read/json.hpp"
#include "write/json.hpp"

#include "check.hpp"
#include "check/output_checks.hpp"
#include "targets.hpp"

namespace plyx::fuzz {

int json(const std::uint8_t* data, std::size_t size) {
  std::string_view text = as_text(data, size);
  Arena arena;
  Builder builder(arena);
  auto tree = json::read(text, builder);
  if (!tree) {
    check_message("json::read", tree.error().message());
    return 0;
  }
  // The reader refuses what overflows a double, so every document it gives
  // is one the writer may be handed.
  auto checked = to_json(*tree);
  if (!checked) finding("to_json refused a tree the JSON reader built", checked.error().message());

  // Sharing is requested only here; the other reads use the default options.
  check_shared_read("json::read", *tree, [&](Builder& own) { return json::read(text, own, json::ReadOptions{.share = true}); });


  for (bool pretty : {true, false}) {
    std::string written;
    json::write(*tree, pretty, written);
    // The text is parsed again rather than compared with the input, whose spacing and number
    // spelling may differ from the writer's.
    auto again = json::read(written, builder);
    if (!again) {
      finding(pretty ? "pretty JSON output does not read back" : "compact JSON output does not read back",
              written + "\n" + again.error().message());
    }
    check_equal(pretty ? "pretty JSON round trip changed the tree"
                       : "compact JSON round trip changed the tree",
                *tree, *again);
  }
  return 0;
}

}  // namespace plyx::fuzz
