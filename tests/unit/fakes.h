#pragma once
// Small fakes of the platform interfaces for core tests, and a harness that
// wires them into a Desktop.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/desktop.h"
#include "core/ports/external_opener.h"
#include "core/ports/launcher_badge.h"
#include "core/ports/main_thread.h"
#include "core/ports/main_window.h"
#include "core/ports/notifier.h"
#include "core/ports/service_probe.h"
#include "core/url/url.h"

namespace quorvel::testing {

// A one-shot latch with a generous deadline (30 s): wait() is true once it
// is open, false at the deadline or when `stop` is requested first.
class Gate {
 public:
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(std::stop_token stop = {}) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, stop, std::chrono::seconds(30), [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  bool open_ = false;
};

// The thread that constructs it is the "main thread". Inline: a post runs
// the task at once on the posting thread. Queued: posts wait in a queue until
// the test runs them with run_pending() or pump_until(). Either way every
// post is counted (posted()).
class FakeMainThread : public platform::MainThread {
 public:
  enum class Mode { inline_tasks, queued };

  explicit FakeMainThread(Mode mode = Mode::inline_tasks)
      : mode_(mode), main_id_(std::this_thread::get_id()) {}

  void post(std::function<void()> task) override {
    if (mode_ == Mode::inline_tasks) {
      {
        std::lock_guard lock(mutex_);
        ++posted_;
      }
      task();
      return;
    }
    // Notified under the lock: once a test has seen the task it may destroy
    // this object, and the posting thread must not touch it after that.
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    ++posted_;
    cv_.notify_all();
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_id_; }

  // Runs the queued tasks (also those they post) on the calling thread.
  std::size_t run_pending() {
    std::size_t ran = 0;
    while (auto task = take()) {
      (*task)();
      ++ran;
    }
    return ran;
  }

  // Runs posted tasks as they arrive until `done()` holds or `deadline`
  // passes; returns whether `done()` held.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      run_pending();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!cv_.wait_until(lock, end, [&] { return !queue_.empty(); })) return done();
    }
  }

  // Drops the queued tasks without running them.
  void discard_pending() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(queue_);
    }
  }

  // Waits until at least `count` tasks were posted in all; false on timeout.
  bool wait_for_posts(std::size_t count,
                      std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, deadline, [&] { return posted_ >= count; });
  }

  std::size_t posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  std::optional<std::function<void()>> take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    return task;
  }

  Mode mode_;
  std::thread::id main_id_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t posted_ = 0;
};

// Records every call in order in `events` ("present", "script:<text>",
// "load:<uri>", "zoom:<factor>", "title:<text>", "print", "close", "hide").
class FakeMainWindow : public platform::MainWindow {
 public:
  void present() override { record("present"); }
  void hide() override { record("hide"); }
  void request_close() override { record("close"); }
  Result<void> set_title(const std::string& title) override {
    record("title:" + title);
    return fail_calls ? Result<void>(make_error("set_title failed")) : Result<void>();
  }
  void evaluate_script(const std::string& script) override {
    scripts.push_back(script);
    record("script:" + script);
  }
  void load_uri(const std::string& target) override {
    loaded.push_back(target);
    record("load:" + target);
  }
  std::string current_uri() const override { return uri; }
  bool shows_own_page() const override { return own_page; }
  void set_zoom(double factor) override {
    zooms.push_back(factor);
    record("zoom:" + std::to_string(factor));
  }
  Result<void> print() override {
    record("print");
    return fail_calls ? Result<void>(make_error("print failed")) : Result<void>();
  }

  std::vector<std::string> events;
  std::vector<std::string> scripts;
  std::vector<std::string> loaded;
  std::vector<double> zooms;
  std::string uri;          // what current_uri() answers
  bool own_page = true;     // what shows_own_page() answers
  bool fail_calls = false;  // set_title and print report an error

 private:
  void record(std::string event) { events.push_back(std::move(event)); }
};

class FakeOpener : public platform::ExternalOpener {
 public:
  void open(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

class FakeNotifier : public platform::Notifier {
 public:
  struct Shown {
    std::optional<std::int32_t> id;
    std::string title;
    std::optional<std::string> body;
    // The file a click shows (file notices only).
    std::optional<std::string> file = std::nullopt;
  };

  Result<void> show(std::optional<std::int32_t> id, const std::string& title,
                    const std::optional<std::string>& body) override {
    std::lock_guard lock(mutex_);
    if (fail) return make_error("notification failed");
    shown_.push_back({id, title, body});
    return {};
  }
  Result<void> show_file_notice(const std::string& title, const std::string& body,
                                const std::string& file_path) override {
    std::lock_guard lock(mutex_);
    if (fail) return make_error("notification failed");
    shown_.push_back({std::nullopt, title, body, file_path});
    return {};
  }
  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  bool fail = false;

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

class FakeBadge : public platform::LauncherBadge {
 public:
  Result<void> set_count(std::uint32_t count) override {
    if (fail) return make_error("badge failed");
    counts.push_back(count);
    return {};
  }

  bool fail = false;
  std::vector<std::uint32_t> counts;
};

inline url::Url parse_url_or_throw(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) throw std::invalid_argument("test URL does not parse: " + std::string(text));
  return parsed.value();
}

// Answers every reachability question with `reachable` and records it as
// "<scheme> <host> <port> <timeout ms>".
class FakeServiceProbe : public platform::ServiceProbe {
 public:
  explicit FakeServiceProbe(bool reachable) : reachable_(reachable) {}
  bool reachable(const std::string& scheme, const std::string& host, std::uint16_t port,
                 std::chrono::milliseconds timeout, std::stop_token) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(scheme + " " + host + " " + std::to_string(port) + " " +
                     std::to_string(timeout.count()));
    return reachable_;
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  bool reachable_;
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

// A Desktop over the fakes, with the main window attached unless told not to.
// A harness without it still has `window`: attach_window() brings it in later,
// so a test can show that nothing was held back for a window that appears.
struct DesktopHarness {
  explicit DesktopHarness(std::string_view service_url = "https://app.quorvel.nl",
                          FakeMainThread::Mode mode = FakeMainThread::Mode::inline_tasks,
                          bool with_window = true)
      : state(parse_url_or_throw(service_url)),
        main_thread(mode),
        desktop{state, main_thread, opener, notifier, badge, with_window ? &window : nullptr, {}} {}

  void attach_window() { desktop.main_window = &window; }

  AppState state;
  FakeMainThread main_thread;
  FakeMainWindow window;
  FakeOpener opener;
  FakeNotifier notifier;
  FakeBadge badge;
  Desktop desktop;
};

}  // namespace quorvel::testing
