/*
 * Runs update checks on worker threads and carries each one through check, download, install and a
 * restart question. The constructor fills in a default sleep and spawn, so the later paths call
 * them without testing for empty functions. The schedule thread and interactive checks both end up
 * in check_for_updates, which claims update_in_progress_ with an atomic exchange so that only one
 * check or installation runs at a time. Every failure and every "nothing newer" result releases
 * the flag, while a successful installation keeps it. A dialog is requested only for an
 * interactive check, and only while no stop has been requested.
 */
#include "updates/update_flow.h"

#include "core/diagnostics.h"
#include "updates/update_texts.h"

namespace quorvel::updates {

UpdateFlow::UpdateFlow(UpdateFlowDeps deps) : deps_(std::move(deps)) {
  if (!deps_.timing.sleep) {
    deps_.timing.sleep = [](std::chrono::seconds d, std::stop_token stop) {
      return sleep_unless_stopped(d, std::move(stop));
    };
  }
  // The default spawn captures this; the destructor stops and joins workers_, so no task outlives
  // the flow.
  if (!deps_.spawn) {
    // Without a thread there is no check; the flag was not touched.
    deps_.spawn = [this](std::function<void(std::stop_token)> task) {
      if (!workers_.start(std::move(task))) {
        diagnostics::debug("updates", "no thread for the update check; nothing checked");
      }
    };
  }
}

UpdateFlow::~UpdateFlow() { workers_.stop_and_join(); }

void UpdateFlow::start_update_checks(std::function<void()> at_start) {
  // Without a schedule thread the shell runs on; checks from the menu still work.
  const bool started = workers_.start([this, at_start = std::move(at_start)](std::stop_token stop) {
    if (at_start) at_start();
    const UpdateTiming& timing = deps_.timing;
    // A false return means stop was requested during the first delay, so no check runs at all.
    // With the defaults the first check runs 20 s after start, then 21600 s after the end of each
    // check.
    if (!timing.sleep(timing.first_delay, stop)) return;
    do {
      // Scheduled checks pass false, so they never show a dialog, not even when they fail.
      check_for_updates(false, stop);
    } while (timing.sleep(timing.interval, stop));
  });
  if (!started) diagnostics::debug("updates", "no thread for the update schedule; no checks");
}

void UpdateFlow::check_for_updates_now() {
  deps_.spawn([this](std::stop_token stop) { check_for_updates(true, std::move(stop)); });
}

void UpdateFlow::check_for_updates(bool interactive, std::stop_token stop) {
  // exchange returns the old value. True means a running check or an installed update holds the
  // flag, and this call returns without touching it.
  if (update_in_progress_.exchange(true, std::memory_order_acq_rel)) {
    diagnostics::debug("updates", "check skipped: another check or installation is under way");
    return;
  }

  // A check stopped part-way shows nothing: the shell is going away.
  auto fail_check = [&](std::string_view why) {
    // Each failure path releases the flag before it returns, so a later check can run.
    diagnostics::debug("updates", "check failed: " + std::string(why));
    update_in_progress_.store(false, std::memory_order_release);
    if (interactive && !stop.stop_requested())
      deps_.dialogs->inform(std::string(kCheckFailedTitle), std::string(kCheckFailedMessage));
  };
  if (!deps_.make_updater) return fail_check("no updater");
  auto updater = deps_.make_updater(stop);
  if (!updater) return fail_check(updater.error().message);
  // A factory that succeeds but yields a null pointer is handled like a missing factory.
  if (!updater.value()) return fail_check("no updater");
  auto found = updater.value()->check();
  if (!found) return fail_check(found.error().message);
  // An empty optional means nothing newer. The flag is released, and only an interactive check
  // reports the running version.
  if (!found.value()) {
    update_in_progress_.store(false, std::memory_order_release);
    if (interactive && !stop.stop_requested())
      deps_.dialogs->inform(std::string(kNoUpdateTitle), no_update_message(deps_.running_version));
    return;
  }
  // The flag is still held here; install_update either releases it on failure or keeps it after a
  // successful install.
  install_update(*updater.value(), *found.value(), interactive, std::move(stop));
}

void UpdateFlow::install_update(Updater& updater, const UpdateDescriptor& update, bool interactive,
                                std::stop_token stop) {
  auto fail = [&](std::string_view message, std::string_view why) {
    diagnostics::debug("updates",
                       "update to " + update.version + " not installed: " + std::string(why));
    update_in_progress_.store(false, std::memory_order_release);
    if (interactive && !stop.stop_requested())
      deps_.dialogs->inform(std::string(kUpdateFailedTitle), std::string(message));
  };
  // The message is empty because stop is requested, so fail shows no dialog.
  if (stop.stop_requested()) return fail({}, "stopped");
  auto package = updater.download(update);
  if (!package) return fail(kDownloadFailedMessage, package.error().message);
  // Not begun once stopping: an installation is not cut off half-way.
  if (stop.stop_requested()) return fail({}, "stopped");
  if (auto installed = updater.install(package.value()); !installed)
    return fail(kInstallFailedMessage, installed.error().message);
  // Installed: the flag stays set, so no later check installs the same
  // release again (this process still reports its old version).
  std::function<void()> restart = deps_.restart;
  // restart is copied into the handler so the handler does not reach through this. The handler is
  // wrapped by alive_.guard.
  deps_.dialogs->ask(std::string(kUpdateInstalledTitle), restart_message(update.version),
                     std::string(kRestartNowLabel), std::string(kLaterLabel),
                     alive_.guard(std::function<void(bool)>([restart](bool restart_now) {
                       // Choosing Later does nothing, and the installed version starts at the next
                       // launch, as the dialog text says.
                       if (restart_now && restart) restart();
                     })));
}

bool UpdateFlow::update_in_progress() const {
  // The acquire load pairs with the release stores that clear the flag.
  return update_in_progress_.load(std::memory_order_acquire);
}

}  // namespace quorvel::updates
