// The help a library user gets with each kind of error.
#pragma once

#include "plyx/error.hpp"

namespace plyx {

// The error with its kind's help in place of any it had, its message,
// cause, kind and subject kept; unchanged when its kind has none. The help
// names the library's own settings; the program puts its own wording in its
// place.
Error attach_hint(Error error);

}  // namespace plyx
