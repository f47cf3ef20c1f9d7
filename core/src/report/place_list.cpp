#include "report/place_list.hpp"

namespace plyx {

void PlaceList::add(std::initializer_list<std::string_view> parts) {
  if (!listing()) {
    skip();
    return;
  }
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  // The first place is listed whatever its size: a report always names at
  // least one place, and one path costs no more than the input it is in.
  if (listed_ > 0 && text_.size() + size > kReportLimit) {
    skip();
    return;
  }
  for (std::string_view part : parts) text_ += part;
  ++listed_;
}

void PlaceList::append_to(std::string& out) const {
  out += text_;
  if (unlisted_ == 0) return;
  out += "\n  ... and ";
  out += std::to_string(unlisted_);
  out += unlisted_ == 1 ? " more place" : " more places";
}

std::string PlaceList::text() const {
  std::string out;
  append_to(out);
  return out;
}

}  // namespace plyx
