#pragma once
#include <functional>

namespace quorvel::platform {

// Runs work on the main (UI) thread. post() may be called from any thread and
// never waits; the task runs later, from the event loop, in posting order.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> task) = 0;
  // True when called on the main thread.
  virtual bool is_main_thread() const = 0;
};

}  // namespace quorvel::platform
