#pragma once
// The one way the shell runs work off the main thread: threads owned by an
// object that stops and joins them before it, and what it lends them, goes
// away; results travel back only through MainThread::post, guarded by a
// LifeToken so that one arriving after its target is gone is dropped.

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quorvel {

// Threads that belong to one owner. Each runs one task, which receives a stop
// token: blocking waits should watch it (sleep_unless_stopped), and a task
// should give up when it is set. Destroying the owner sets every token and
// joins every thread, so it waits as long as the slowest task needs to notice
// (a bounded network time-out at most). Start and destroy from any thread but
// one of its own workers.
class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers();

  // Runs `task` on a new thread and returns at once; false (and the task
  // dropped unrun) when no thread could be started or the owner is stopping.
  bool start(std::function<void(std::stop_token)> task);

  // Sets every stop token and joins every thread; later starts are refused.
  void stop_and_join();

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex mutex_;
  std::list<Worker> workers_;
  bool stopping_ = false;
};

// Waits for `duration` unless `stop` is requested first; false when stopped.
bool sleep_unless_stopped(std::chrono::nanoseconds duration, std::stop_token stop);

// Tells callbacks that arrive later on the main thread whether their owner
// still exists. The owner holds the token and is destroyed on the main
// thread; guarded callbacks check it when they run, also on the main thread,
// so the check and the destruction never race.
class LifeToken {
 public:
  LifeToken() = default;
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;

  // `callback` wrapped to do nothing once the owner is gone. The wrapper may be
  // made and copied on any thread; it must be called on the main thread.
  template <class... Args>
  std::function<void(Args...)> guard(std::function<void(Args...)> callback) const {
    return
        [alive = std::weak_ptr<const bool>(alive_), callback = std::move(callback)](Args... args) {
          if (alive.lock() && callback) callback(std::forward<Args>(args)...);
        };
  }

 private:
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace quorvel
