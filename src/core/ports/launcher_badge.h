#pragma once
#include <cstdint>

#include "core/result.h"

namespace quorvel::platform {

// The launcher (Dock) badge of the application. 0 clears it.
class LauncherBadge {
 public:
  virtual ~LauncherBadge() = default;
  virtual Result<void> set_count(std::uint32_t count) = 0;
};

}  // namespace quorvel::platform
