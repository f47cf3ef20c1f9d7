/*
 * Recognises no date-time: every text parses to nullopt, and canonical text is empty.
 */
#include "toml/datetime.hpp"

namespace plyx::toml {

std::optional<DatetimeParts> parse_datetime(std::string_view) { return std::nullopt; }

std::string canonical_text(const DatetimeParts&) { return {}; }

}  // namespace plyx::toml
