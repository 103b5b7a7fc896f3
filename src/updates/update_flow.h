#pragma once
// When the shell checks for updates, what it does with each outcome, and the
// Dutch dialogs. The flow owns its threads (the schedule and each interactive
// check): destroying it stops and joins them, and drops a restart answer that
// arrives later.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/ports/dialogs.h"
#include "core/workers.h"
#include "updates/updater.h"

namespace quorvel::updates {

struct UpdateTiming {
  std::chrono::seconds first_delay{20};
  std::chrono::seconds interval{21600};  // counted from the end of a check
  // Blocks the calling thread until the time has passed or `stop` is
  // requested (false then); sleep_unless_stopped unless replaced.
  std::function<bool(std::chrono::seconds, std::stop_token stop)> sleep;
};

struct UpdateFlowDeps {
  // Gets the check's stop token: a transfer in flight ends when it is set.
  UpdaterFactory make_updater;
  // Must outlive the flow.
  platform::Dialogs* dialogs = nullptr;
  // Ends the shell in an orderly way and starts the installed version. Called
  // on the main thread (with the dialog's answer), must not block.
  std::function<void()> restart;
  std::string running_version;
  UpdateTiming timing;
  // Runs an interactive check's task; on one of the flow's own workers unless
  // replaced.
  std::function<void(std::function<void(std::stop_token)>)> spawn;
};

class UpdateFlow {
 public:
  explicit UpdateFlow(UpdateFlowDeps deps);
  UpdateFlow(const UpdateFlow&) = delete;
  UpdateFlow& operator=(const UpdateFlow&) = delete;
  // Stops the schedule and every check (a transfer in flight is cancelled)
  // and joins their threads. On the main thread, as the restart answer.
  ~UpdateFlow();

  // Starts the schedule thread (first check after first_delay, then one every
  // interval after the previous check ends) and returns at once. `at_start`,
  // when given, runs first on that thread.
  void start_update_checks(std::function<void()> at_start = {});
  // Starts one interactive check on a worker thread and returns at once.
  void check_for_updates_now();
  // One complete check on the calling thread; returns once its last dialog
  // has been requested. Once `stop` is set it ends without a dialog.
  void check_for_updates(bool interactive, std::stop_token stop = {});
  // Download, install and the restart question, for a check that found `update`.
  void install_update(Updater& updater, const UpdateDescriptor& update, bool interactive,
                      std::stop_token stop = {});

  // True while a check runs, and for good after an installation.
  bool update_in_progress() const;

 private:
  UpdateFlowDeps deps_;
  std::atomic<bool> update_in_progress_{false};
  LifeToken alive_;
  Workers workers_;  // last: joined before anything above goes
};

}  // namespace quorvel::updates
