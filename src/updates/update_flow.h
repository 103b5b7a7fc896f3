#pragma once
// When the shell checks for updates, what it does with each outcome, and the
// Dutch dialogs. One flow object per process; copies share its state (the
// schedule thread and each interactive task own a copy).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/ports/dialogs.h"
#include "updates/updater.h"

namespace quorvel::updates {

struct UpdateTiming {
  std::chrono::seconds first_delay{20};
  std::chrono::seconds interval{21600};  // counted from the end of a check
  // Blocks the calling thread; std::this_thread::sleep_for unless replaced.
  std::function<void(std::chrono::seconds)> sleep;
};

struct UpdateFlowDeps {
  UpdaterFactory make_updater;
  // Must outlive every thread of the flow (in the program: the process).
  platform::Dialogs* dialogs = nullptr;
  // Ends the shell in an orderly way and starts the installed version.
  std::function<void()> restart;
  std::string running_version;
  UpdateTiming timing;
  // Runs a task on a worker thread; a detached std::thread per task unless
  // replaced.
  std::function<void(std::function<void()>)> spawn;
};

class UpdateFlow {
 public:
  explicit UpdateFlow(UpdateFlowDeps deps);

  // Starts the schedule thread (first check after first_delay, then one every
  // interval after the previous check ends) and returns at once. `at_start`,
  // when given, runs first on that thread.
  void start_update_checks(std::function<void()> at_start = {}) const;
  // Starts one interactive check on a worker thread and returns at once.
  void check_for_updates_now() const;
  // One complete check on the calling thread; returns once its last dialog
  // has been requested.
  void check_for_updates(bool interactive) const;
  // Download, install and the restart question, for a check that found `update`.
  void install_update(Updater& updater, const UpdateDescriptor& update, bool interactive) const;

  // True while a check runs, and for good after an installation.
  bool update_in_progress() const;

 private:
  struct State {
    UpdateFlowDeps deps;
    std::atomic<bool> update_in_progress{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::updates
