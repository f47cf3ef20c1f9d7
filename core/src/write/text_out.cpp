#include "write/text_out.hpp"

#include <algorithm>
#include <utility>

namespace plyx {

TextOut::TextOut(Sink& sink, const Arena* guard, std::size_t capacity)
    : sink_(sink), guard_(guard), buffer_(new char[capacity]), capacity_(capacity) {
  cursor_ = buffer_.get();
  end_ = cursor_ + capacity_;
}

void TextOut::flush() {
  auto used = static_cast<std::size_t>(cursor_ - buffer_.get());
  cursor_ = buffer_.get();
  if (used == 0 || stopped_) return;
  if (guard_ != nullptr) {
    if (auto damage = guard_->damage()) {
      error_ = std::move(*damage);
      stopped_ = true;
      return;
    }
  }
  any_ = true;
  last_ = buffer_[used - 1];
  if (auto put = sink_.put(std::string_view(buffer_.get(), used)); !put) {
    error_ = std::move(put.error());
    stopped_ = true;
    return;
  }
  // Once a piece, so that the writers' own check stays a load.
  stopped_ = !sink_.wants_more();
}

void TextOut::make_room(std::size_t n) {
  flush();
  if (n > capacity_) {
    // One piece longer than the buffer (a long string): a bigger buffer for
    // as long as the writing lasts.
    capacity_ = std::max(n, capacity_ * 2);
    buffer_.reset(new char[capacity_]);
    cursor_ = buffer_.get();
  }
  end_ = buffer_.get() + capacity_;
}

std::expected<void, Error> TextOut::finish(bool line_feed) {
  if (!stopped_) {
    bool ends_in_line_feed = cursor_ != buffer_.get() ? cursor_[-1] == '\n' : any_ && last_ == '\n';
    if (line_feed && !ends_in_line_feed) put('\n');
    flush();
    // Each check covers the text made before it; this one covers the time
    // the last piece took to go out, so that no change during the writing
    // passes unreported.
    if (!stopped_ && guard_ != nullptr) {
      if (auto damage = guard_->damage()) error_ = std::move(*damage);
    }
  }
  if (error_) return std::unexpected(std::move(*error_));
  return {};
}

}  // namespace plyx
