// The meta-schemas of the five dialects, bundled so that references to them
// resolve without a network.
#pragma once

#include <optional>
#include <string_view>

namespace plyx::schema {

// The JSON text of the bundled document at `uri` (without a fragment, with
// or without a trailing `#`); nothing for any other URI.
std::optional<std::string_view> bundled_document(std::string_view uri);

}  // namespace plyx::schema
