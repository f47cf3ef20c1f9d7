// Where the text of a document goes, piece by piece.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "plyx/error.hpp"

namespace plyx {

class Sink {
 public:
  virtual ~Sink() = default;
  // Takes the next piece. An error stops the writing and is returned, as it
  // is, to whoever asked for the text.
  virtual std::expected<void, Error> put(std::string_view piece) = 0;
};

// Collects the pieces into one string.
class StringSink final : public Sink {
 public:
  std::expected<void, Error> put(std::string_view piece) override {
    text += piece;
    return {};
  }
  std::string text;
};

}  // namespace plyx
