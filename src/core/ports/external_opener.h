#pragma once
#include <string>

namespace quorvel::platform {

// Hands a URL to the user's default application for its scheme, without a
// shell, and returns once the hand-over is done. Failures are ignored.
class ExternalOpener {
 public:
  virtual ~ExternalOpener() = default;
  virtual void open(const std::string& url) = 0;
};

}  // namespace quorvel::platform
