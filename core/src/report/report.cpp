/*
 * Renders an error and its causes as text, as a list of pieces, as one string or onto a stream.
 */
#include "plyx/report.hpp"

#include <ostream>
#include <string_view>

namespace plyx {

std::vector<std::string> render_error_chain(const Error& error) {
  std::vector<std::string> pieces;
  pieces.push_back("error: " + error.text() + "\n");
  // The loop ends at the first error without a cause; an error with none gives just the "error: "
  // piece.
  for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
    pieces.push_back("  caused by: " + cause->text() + "\n");
  }
  return pieces;
}

std::string render_error_text(const Error& error) {
  std::string text;
  for (const std::string& piece : render_error_chain(error)) text += piece;
  return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << render_error_text(error); }

}  // namespace plyx
