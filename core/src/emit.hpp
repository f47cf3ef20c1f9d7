// Emission for a caller that knows what its document cannot hold.
#pragma once

#include "plyx/format.hpp"

namespace plyx {

// Which offenders a document may hold: the checks before writing look only
// for these. A document of JSON layers cannot hold a non-finite float; one of
// TOML layers alone holds no null and no integer above the signed range; no
// reader makes a date-time that does not parse.
struct MayHold {
  bool non_finite = true;
  bool null_or_unsigned = true;
  bool bad_datetime = true;
};

// `guard`, when given, is the storage the document lives in: nothing goes
// out once it reports damage.
std::expected<void, Error> emit(const Value& document, Format format, bool pretty,
                                const std::optional<std::string>& null_as, Sink& sink, MayHold may_hold,
                                const Storage* guard = nullptr);

}  // namespace plyx
