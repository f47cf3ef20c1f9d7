// How layers merge.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "plyx/error.hpp"

namespace plyx {

// How an array at one path takes a later layer's array there, instead of
// being replaced by it.
struct ArrayRule {
  enum class Kind : std::uint8_t {
    Replace,  // the later array replaces the earlier one whole: the default
    Append,   // the later one's elements after the earlier one's
    Union,    // the same, but for elements already there (compared as data)
    ByField,  // tables matched by the value of `field`: a match merges into
              // the earlier element, anything else is appended in order
  };
  // Object keys from the root. Elements are transparent: in an array merged
  // by a field, a member of an element is at the array's path and its key, so
  // a rule can reach into the elements.
  std::vector<std::string> path;
  Kind kind = Kind::Replace;
  std::string field;  // ByField

  // `KEY.PATH=RULE`, RULE being `replace`, `append`, `union` or `by:FIELD`;
  // the path may quote a key, `["v1.2"].tags=append` (see plyx/path.hpp).
  // Errors: a malformed path (PathSyntax), a path with an index
  // (IndexInKeyPath), an unknown rule or an empty field (PathSyntax).
  static std::expected<ArrayRule, Error> parse(std::string_view text);
};

// The default: objects merge key by key at every depth; anything else (and
// null) replaces the earlier value whole.
struct MergeOptions {
  // A replacement that changes a value's kind (a string replaced by a
  // number, an object by an array, null by anything) is an error, inside
  // elements merged by a field too.
  bool strict = false;
  // Only the top level merges: a later value replaces an earlier one whole
  // (but for arrays with a rule of their own at the top level).
  bool shallow = false;
  // At most one rule a path; a later one for the same path wins.
  std::vector<ArrayRule> arrays = {};
};

}  // namespace plyx
