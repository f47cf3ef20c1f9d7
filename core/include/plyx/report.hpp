// The text of an error with its chain of causes.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "plyx/error.hpp"

namespace plyx {

// "error: " + the error's text, then "  caused by: " + the text of each
// cause, outermost first; one piece per error, each ending in a line feed.
// Line breaks inside a text are kept as they are, unprefixed.
std::vector<std::string> render_error_chain(const Error& error);

// The same pieces as one text, to print at once:
// `std::cerr << plyx::render_error_text(error)`.
std::string render_error_text(const Error& error);

// Writes render_error_text(error): `std::cerr << error`.
std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace plyx
