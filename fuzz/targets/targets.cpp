/*
 * Pairs the fuzz targets' names with their functions in one constant table.
 */
#include "targets.hpp"

#include <array>

namespace plyx::fuzz {

std::span<const Target> all_targets() {
  // Static, since the returned span only points into this array and would dangle otherwise.
  static constexpr std::array kTargets = {
      Target{"json", &json},
      Target{"toml", &toml},
      Target{"path", &path},
      Target{"scan", &scan},
      Target{"pipeline", &pipeline},
      Target{"schema", &schema},
  };
  return kTargets;
}

}  // namespace plyx::fuzz
