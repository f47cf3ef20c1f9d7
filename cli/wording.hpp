// The program's own wording for the help each kind of error gets: it names
// the command line's options where the library names its settings.
#pragma once

#include "plyx/error.hpp"

namespace plyx::cli {

// The error as the program tells it: help in the command line's words for
// the kinds that have some, and the message of a mixed-format request that
// names -f. Anything else is unchanged.
Error for_program(Error error);

// An IndexInKeyPath error about a path given to --unset, with that option's
// help instead of --set's.
Error for_unset(Error error);

// An error of reading or compiling the schema: told as it is, but for a
// reference nothing answered, whose help names --schema-map.
Error for_schema(Error error);

}  // namespace plyx::cli
