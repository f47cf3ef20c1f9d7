// Lists of offending places in error reports, bounded in size.
//
// A report names every place it is about, one line each, so that a single
// run shows everything to fix. A small document can still hold so many places
// under such long paths that the list would take gigabytes; past a size no
// person reads, the list stops and one last line counts the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace plyx {

// The most text one list (its header and its place lines) takes. Every list
// of a report has its own: the value conversions' list, each group of
// interpolation problems, the chain of a reference cycle.
inline constexpr std::size_t kReportLimit = std::size_t{4} << 20;

// A header, then places in the order added. A place is listed while the text
// stays within kReportLimit, the first place always; from the first place
// that does not fit, places are only counted.
class PlaceList {
 public:
  explicit PlaceList(std::string_view header = {}) : text_(header) {}

  // False once a place was left out: from then on add() only counts, so a
  // caller may call skip() instead without building the place's line.
  bool listing() const noexcept { return unlisted_ == 0; }
  // The place's line is the concatenation of `parts`.
  void add(std::initializer_list<std::string_view> parts);
  void skip() noexcept { ++unlisted_; }

  bool empty() const noexcept { return listed_ == 0 && unlisted_ == 0; }
  std::uint64_t listed() const noexcept { return listed_; }
  std::uint64_t unlisted() const noexcept { return unlisted_; }

  // The header and the listed lines, then, when places were left out, one
  // line "\n  ... and N more places" ("place" for one).
  void append_to(std::string& out) const;
  std::string text() const;

  friend bool operator==(const PlaceList&, const PlaceList&) = default;

 private:
  std::string text_;
  std::uint64_t listed_ = 0;
  std::uint64_t unlisted_ = 0;
};

}  // namespace plyx
