#pragma once
// The shell's self-updates, built from the compiled-in updater configuration.
// Destroying it stops and joins its threads (a transfer in flight is
// cancelled); it must go before the dialogs and the HTTPS client it uses.

#include <functional>
#include <string>

#include "core/ports/dialogs.h"
#include "core/ports/https_client.h"
#include "updates/update_flow.h"

namespace quorvel::app {

// Fixed when the program is built (QUORVEL_SELF_UPDATE): false for a system
// package, where updates come through the package manager.
bool self_update_enabled();

class UpdateService {
 public:
  // Captures the program's own path (/proc/self/exe) now: after an update has
  // been swapped in, that path names the new version, which `restart` should
  // execv. `dialogs` and `https` must outlive this object; `restart` is
  // called on the main thread and must not block. `installing`, when given,
  // is told on the checking thread when an installation begins (true) and
  // ends (false).
  UpdateService(platform::Dialogs& dialogs, platform::HttpsClient& https,
                std::function<void()> restart, std::function<void(bool)> installing = {});

  // Called once at the end of the setup step: clears what an earlier update
  // left behind, then checks 20 s after start and every 6 hours after that.
  // Without self-updates: nothing, no schedule at all.
  void start_update_checks();
  // The menu item "check-updates": one interactive check on a worker thread;
  // returns at once. Without self-updates: the dialog that updates come
  // through the package manager, and no request.
  void check_for_updates_now();

  // The program path captured at start-up ("" when it could not be read).
  const std::string& install_path() const { return install_path_; }

 private:
  platform::Dialogs& dialogs_;
  std::string install_path_;
  updates::UpdateFlow flow_;
};

}  // namespace quorvel::app
