#pragma once

namespace plyx::cli {

// One whole invocation; returns the exit status.
int run(int argc, char** argv);

}  // namespace plyx::cli
