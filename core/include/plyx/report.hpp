// How a failed run is told: the help each kind of error gets, and the text
// of an error with its chain of causes.
#pragma once

#include <string>
#include <vector>

#include "plyx/error.hpp"

namespace plyx {

// The error with its kind's help appended (see Error::hint), its message,
// cause, kind and subject kept; unchanged when its kind has none. Kinds with
// help: a directory, stdin or a name without a known format, an index in a
// --set path, mixed input formats, reference cycles and problems, non-finite
// floats for JSON, nulls and out-of-range integers for TOML.
Error attach_hint(Error error);

// "error: " + the error's text, then "  caused by: " + the text of each
// cause, outermost first; one piece per error, each ending in a line feed.
// Line breaks inside a text are kept as they are, unprefixed.
std::vector<std::string> render_error_chain(const Error& error);

}  // namespace plyx
