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
  // Whether the sink wants any more text, asked after each piece it took.
  // Once it says no, it is given nothing more: the writing stops soon after,
  // without making the rest of the text, and ends as a success (a reader that
  // went away is no failure). The default wants everything.
  virtual bool wants_more() const noexcept { return true; }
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
