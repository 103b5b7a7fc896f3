#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorvel::platform {

// System notifications. show() hands the notification over and returns; a
// click on a notification that carries an id is reported back to the
// application (see the app's notification click handler) with action "tap".
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Result<void> show(std::optional<std::int32_t> id, const std::string& title,
                            const std::optional<std::string>& body) = 0;
  // A notice about a file on this machine (an absolute path): a click on it
  // shows the file in the file manager.
  virtual Result<void> show_file_notice(const std::string& title, const std::string& body,
                                        const std::string& file_path) = 0;
};

}  // namespace quorvel::platform
