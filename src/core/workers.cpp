#include "core/workers.h"

#include <condition_variable>
#include <system_error>

namespace quorvel {

Workers::~Workers() { stop_and_join(); }

bool Workers::start(std::function<void(std::stop_token)> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  // Threads whose task has ended are joined here (at once), so the list only
  // holds the running ones and a few just finished.
  workers_.remove_if([](const Worker& w) { return w.done->load(std::memory_order_acquire); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    workers_.push_back({done, std::jthread([done, task = std::move(task)](std::stop_token stop) {
                          task(std::move(stop));
                          done->store(true, std::memory_order_release);
                        })});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Workers::stop_and_join() {
  std::list<Worker> joining;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    joining.swap(workers_);
  }
  for (Worker& w : joining) w.thread.request_stop();
  joining.clear();  // jthread joins
}

bool sleep_unless_stopped(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace quorvel
