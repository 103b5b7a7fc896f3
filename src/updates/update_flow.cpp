#include "updates/update_flow.h"

#include "updates/update_texts.h"

namespace quorvel::updates {

UpdateFlow::UpdateFlow(UpdateFlowDeps deps) : deps_(std::move(deps)) {
  if (!deps_.timing.sleep) {
    deps_.timing.sleep = [](std::chrono::seconds d, std::stop_token stop) {
      return sleep_unless_stopped(d, std::move(stop));
    };
  }
  if (!deps_.spawn) {
    // Without a thread there is no check; the flag was not touched.
    deps_.spawn = [this](std::function<void(std::stop_token)> task) {
      (void)workers_.start(std::move(task));
    };
  }
}

UpdateFlow::~UpdateFlow() { workers_.stop_and_join(); }

void UpdateFlow::start_update_checks(std::function<void()> at_start) {
  // Without a schedule thread the shell runs on; checks from the menu still work.
  (void)workers_.start([this, at_start = std::move(at_start)](std::stop_token stop) {
    if (at_start) at_start();
    const UpdateTiming& timing = deps_.timing;
    if (!timing.sleep(timing.first_delay, stop)) return;
    do {
      check_for_updates(false, stop);
    } while (timing.sleep(timing.interval, stop));
  });
}

void UpdateFlow::check_for_updates_now() {
  deps_.spawn([this](std::stop_token stop) { check_for_updates(true, std::move(stop)); });
}

void UpdateFlow::check_for_updates(bool interactive, std::stop_token stop) {
  if (update_in_progress_.exchange(true, std::memory_order_acq_rel)) return;

  // A check stopped part-way shows nothing: the shell is going away.
  auto fail_check = [&] {
    update_in_progress_.store(false, std::memory_order_release);
    if (interactive && !stop.stop_requested())
      deps_.dialogs->inform(std::string(kCheckFailedTitle), std::string(kCheckFailedMessage));
  };
  if (!deps_.make_updater) return fail_check();
  auto updater = deps_.make_updater(stop);
  if (!updater || !updater.value()) return fail_check();
  auto found = updater.value()->check();
  if (!found) return fail_check();
  if (!found.value()) {
    update_in_progress_.store(false, std::memory_order_release);
    if (interactive && !stop.stop_requested())
      deps_.dialogs->inform(std::string(kNoUpdateTitle), no_update_message(deps_.running_version));
    return;
  }
  install_update(*updater.value(), *found.value(), interactive, std::move(stop));
}

void UpdateFlow::install_update(Updater& updater, const UpdateDescriptor& update, bool interactive,
                                std::stop_token stop) {
  auto fail = [&](std::string_view message) {
    update_in_progress_.store(false, std::memory_order_release);
    if (interactive && !stop.stop_requested())
      deps_.dialogs->inform(std::string(kUpdateFailedTitle), std::string(message));
  };
  if (stop.stop_requested()) return fail({});
  auto package = updater.download(update);
  if (!package) return fail(kDownloadFailedMessage);
  // Not begun once stopping: an installation is not cut off half-way.
  if (stop.stop_requested()) return fail({});
  if (auto installed = updater.install(package.value()); !installed)
    return fail(kInstallFailedMessage);
  // Installed: the flag stays set, so no later check installs the same
  // release again (this process still reports its old version).
  std::function<void()> restart = deps_.restart;
  deps_.dialogs->ask(std::string(kUpdateInstalledTitle), restart_message(update.version),
                     std::string(kRestartNowLabel), std::string(kLaterLabel),
                     alive_.guard(std::function<void(bool)>([restart](bool restart_now) {
                       if (restart_now && restart) restart();
                     })));
}

bool UpdateFlow::update_in_progress() const {
  return update_in_progress_.load(std::memory_order_acquire);
}

}  // namespace quorvel::updates
