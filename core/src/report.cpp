#include "plyx/report.hpp"

namespace plyx {

std::vector<std::string> render_error_chain(const Error& error) {
  std::vector<std::string> pieces;
  pieces.push_back("error: " + error.text() + "\n");
  for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
    pieces.push_back("  caused by: " + cause->text() + "\n");
  }
  return pieces;
}

}  // namespace plyx
