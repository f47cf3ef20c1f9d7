#include "targets.hpp"

#include <array>

namespace plyx::fuzz {

std::span<const Target> all_targets() {
  static constexpr std::array kTargets = {
      Target{"json", &json},
      Target{"path", &path},
      Target{"pipeline", &pipeline},
  };
  return kTargets;
}

}  // namespace plyx::fuzz
