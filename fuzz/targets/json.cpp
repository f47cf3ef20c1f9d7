#include "json/json.hpp"

#include <optional>

#include "check.hpp"
#include "plyx/value.hpp"
#include "targets.hpp"

namespace plyx::fuzz {

int json(const std::uint8_t* data, std::size_t size) {
  std::string_view text = as_text(data, size);
  auto tree = json::read(text);
  if (!tree) {
    check_message("json::read", tree.error().message());
    return 0;
  }
  // The reader refuses what overflows a double, so every document it gives
  // is one the writer may be handed.
  auto checked = to_json(*tree);
  if (!checked) finding("to_json refused a tree the JSON reader built", checked.error().message());

  // As in a run: built inside a storage and pointing into the text, it must
  // be the same tree; a copy made outside the storage must outlive it.
  {
    std::optional<Value> copy;
    {
      Storage storage;
      std::optional<Value> shared;
      {
        StorageScope scope(storage);
        auto read = json::read(text, true);
        if (!read) finding("json::read failed where it succeeded without sharing", read.error().message());
        shared = std::move(*read);
      }
      check_equal("a tree pointing into its text differs", *tree, *shared);
      copy = *shared;
    }
    check_equal("a copy made outside the storage differs", *tree, *copy);
  }

  for (bool pretty : {true, false}) {
    std::string written;
    json::write(*tree, pretty, written);
    auto again = json::read(written);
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
