#pragma once
// Work that the desktop session should wait for before it ends (a download
// coming in, an update being installed): the session is asked to wait while
// any of it runs, and let go when the last piece ends.

#include <string_view>

namespace quorvel {

// Why the session waits, as the desktop shows it to the user at logout.
inline constexpr std::string_view kSessionWaitReason =
    "Quorvel is nog bezig met een download of een update.";

class SessionWork {
 public:
  // One piece of work began; true when it is the first (ask the session to wait).
  bool started();
  // One piece ended; true when it was the last (let the session go). An end
  // without a start is ignored.
  bool ended();
  unsigned running() const { return running_; }

 private:
  unsigned running_ = 0;
};

}  // namespace quorvel
