// How layers merge.
#pragma once

namespace plyx {

// The default: objects merge key by key at every depth; anything else (and
// null) replaces the earlier value whole.
struct MergeOptions {
  // A replacement that changes a value's kind (a string replaced by a
  // number, an object by an array, null by anything) is an error.
  bool strict = false;
  // Only the top level merges: a later value replaces an earlier one whole.
  bool shallow = false;
};

}  // namespace plyx
