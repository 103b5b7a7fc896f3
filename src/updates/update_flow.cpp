#include "updates/update_flow.h"

#include <system_error>
#include <thread>

#include "updates/update_texts.h"

namespace quorvel::updates {

UpdateFlow::UpdateFlow(UpdateFlowDeps deps) : state_(std::make_shared<State>()) {
  if (!deps.timing.sleep)
    deps.timing.sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
  if (!deps.spawn) {
    deps.spawn = [](std::function<void()> task) {
      try {
        std::thread(std::move(task)).detach();
      } catch (const std::system_error&) {
        // No thread, no check; the flag was not touched.
      }
    };
  }
  state_->deps = std::move(deps);
}

void UpdateFlow::start_update_checks(std::function<void()> at_start) const {
  UpdateFlow flow = *this;
  try {
    std::thread([flow, at_start = std::move(at_start)] {
      if (at_start) at_start();
      const UpdateTiming& timing = flow.state_->deps.timing;
      timing.sleep(timing.first_delay);
      while (true) {
        flow.check_for_updates(false);
        timing.sleep(timing.interval);
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a schedule thread the shell runs on; checks from the menu still work.
  }
}

void UpdateFlow::check_for_updates_now() const {
  UpdateFlow flow = *this;
  state_->deps.spawn([flow] { flow.check_for_updates(true); });
}

void UpdateFlow::check_for_updates(bool interactive) const {
  State& s = *state_;
  if (s.update_in_progress.exchange(true, std::memory_order_acq_rel)) return;

  auto fail_check = [&] {
    s.update_in_progress.store(false, std::memory_order_release);
    if (interactive)
      s.deps.dialogs->inform(std::string(kCheckFailedTitle), std::string(kCheckFailedMessage));
  };
  if (!s.deps.make_updater) return fail_check();
  auto updater = s.deps.make_updater();
  if (!updater || !updater.value()) return fail_check();
  auto found = updater.value()->check();
  if (!found) return fail_check();
  if (!found.value()) {
    s.update_in_progress.store(false, std::memory_order_release);
    if (interactive)
      s.deps.dialogs->inform(std::string(kNoUpdateTitle),
                             no_update_message(s.deps.running_version));
    return;
  }
  install_update(*updater.value(), *found.value(), interactive);
}

void UpdateFlow::install_update(Updater& updater, const UpdateDescriptor& update,
                                bool interactive) const {
  State& s = *state_;
  auto package = updater.download(update);
  if (!package) {
    s.update_in_progress.store(false, std::memory_order_release);
    if (interactive)
      s.deps.dialogs->inform(std::string(kUpdateFailedTitle), std::string(kDownloadFailedMessage));
    return;
  }
  if (auto installed = updater.install(package.value()); !installed) {
    s.update_in_progress.store(false, std::memory_order_release);
    if (interactive)
      s.deps.dialogs->inform(std::string(kUpdateFailedTitle), std::string(kInstallFailedMessage));
    return;
  }
  // Installed: the flag stays set, so no later check installs the same
  // release again (this process still reports its old version).
  std::function<void()> restart = s.deps.restart;
  s.deps.dialogs->ask(std::string(kUpdateInstalledTitle), restart_message(update.version),
                      std::string(kRestartNowLabel), std::string(kLaterLabel),
                      [restart](bool restart_now) {
                        if (restart_now && restart) restart();
                      });
}

bool UpdateFlow::update_in_progress() const {
  return state_->update_in_progress.load(std::memory_order_acquire);
}

}  // namespace quorvel::updates
