#include "run.hpp"

#include <cstdio>

namespace plyx::cli {

int run(int, char**) {
  std::fputs("{}\n", stdout);
  return 0;
}

}  // namespace plyx::cli
