#pragma once
// A one-shot timer on the main loop that goes with its owner: nothing fires
// after the owner is gone.

#include <glib.h>

#include <chrono>
#include <functional>

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class MainLoopTimer {
 public:
  MainLoopTimer() = default;
  MainLoopTimer(const MainLoopTimer&) = delete;
  MainLoopTimer& operator=(const MainLoopTimer&) = delete;
  ~MainLoopTimer() { stop(); }
  // Runs `fire` once after `delay`, unless stopped or started again first.
  void start(std::chrono::milliseconds delay, std::function<void()> fire);
  void stop();
  bool running() const { return source_ != nullptr; }

 private:
  GOwned<GSource, g_source_unref> source_;
  std::function<void()> fire_;
};

}  // namespace quorvel::gtk
