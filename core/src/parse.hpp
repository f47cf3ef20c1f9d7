// Parsing for a caller whose text outlives the tree.
#pragma once

#include "plyx/format.hpp"

namespace plyx {

// parse(), where with `share` the tree's strings and keys may point into
// `text` (see json::read), and with `checked` the caller has made sure that
// `text` is UTF-8. `non_finite`, when given, is set to whether the layer holds
// an infinity or a NaN.
std::expected<Value, Error> parse(Format format, std::string_view text, std::string_view name, bool share,
                                  bool checked, bool* non_finite = nullptr);

}  // namespace plyx
