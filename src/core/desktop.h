#pragma once
// The application handle that every handler receives: the state and the
// platform facilities. Owned by the application object, which destroys it on
// the main thread before the state and the facilities it refers to.

#include <functional>

#include "core/app_state.h"
#include "core/ports/external_opener.h"
#include "core/ports/launcher_badge.h"
#include "core/ports/main_thread.h"
#include "core/ports/main_window.h"
#include "core/ports/notifier.h"
#include "core/ports/service_probe.h"
#include "core/workers.h"

namespace quorvel {

struct Desktop {
  Desktop(AppState& app_state, platform::MainThread& thread, platform::ExternalOpener& link_opener,
          platform::Notifier& notices, platform::LauncherBadge& launcher_badge,
          platform::MainWindow* window = nullptr, std::function<void()> check_updates = {})
      : state(app_state),
        main_thread(thread),
        opener(link_opener),
        notifier(notices),
        badge(launcher_badge),
        main_window(window),
        check_for_updates_now(std::move(check_updates)) {}

  AppState& state;
  platform::MainThread& main_thread;
  platform::ExternalOpener& opener;
  platform::Notifier& notifier;
  platform::LauncherBadge& badge;
  // Set once the main window exists; only touched on the main thread.
  platform::MainWindow* main_window = nullptr;
  // Starts an interactive update check and returns at once (set by start-up).
  std::function<void()> check_for_updates_now;
  // The reload command's reachability check (set by start-up; without it the
  // service counts as unreachable).
  platform::ServiceProbe* service_probe = nullptr;

  // Runs `task` with the main window on the main thread; nothing happens when
  // there is no main window. Callable from any thread, never waits.
  void with_main_window(std::function<void(platform::MainWindow&)> task);
  // Runs `task` on the main thread later, unless this handle is gone by then.
  // Callable from any thread, never waits.
  void post(std::function<void()> task);

  // Declared last: destroyed first, the workers are joined while everything
  // above still exists, and posts that come later find the token gone.
  LifeToken alive;
  Workers workers;  // background work that uses this handle (the reload check)
};

}  // namespace quorvel
