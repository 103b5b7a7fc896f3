/*
 * Runs work against the main window on the main thread, either directly or by posting it guarded
 * by the handle's lifetime.
 */
#include "core/desktop.h"

namespace quorvel {

void Desktop::with_main_window(std::function<void(platform::MainWindow&)> task) {
  auto run = [this, task = std::move(task)] {
    // main_window is read when the task runs, not when it is posted, so a window created or
    // removed in between is seen.
    if (main_window != nullptr) task(*main_window);
  };
  if (main_thread.is_main_thread()) {
    run();
  } else {
    post(std::move(run));
  }
}

void Desktop::post(std::function<void()> task) { main_thread.post(alive.guard(std::move(task))); }

}  // namespace quorvel
