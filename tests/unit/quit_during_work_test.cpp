// Quitting while background work is in flight. The program destroys the
// Desktop (with its AppState) and then the update flow when its event loop has
// ended; the facilities they borrow (main thread, probe, dialogs, HTTPS) go
// after them. Run under ASan: a touch of a destroyed object is a report, not
// just a wrong value.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/desktop.h"
#include "core/menu_actions.h"
#include "fakes.h"
#include "updates/update_flow.h"

namespace quorvel {
namespace {

using testing::FakeBadge;
using testing::FakeMainThread;
using testing::FakeMainWindow;
using testing::FakeNotifier;
using testing::FakeOpener;
using testing::Gate;
using testing::parse_url_or_throw;

// A probe that answers "unreachable" once the test lets it, or at once when
// stopped (as the real probe's connect is cancelled).
class HeldProbe : public platform::ServiceProbe {
 public:
  bool reachable(const std::string&, const std::string&, std::uint16_t, std::chrono::milliseconds,
                 std::stop_token stop) override {
    entered.open();
    release.wait(std::move(stop));
    return false;
  }
  Gate entered;
  Gate release;
};

// Records what is asked and keeps the last question's answer.
class RecordingDialogs : public platform::Dialogs {
 public:
  void inform(const std::string& title, const std::string&) override { record(title, nullptr); }
  void ask(const std::string& title, const std::string&, const std::string&, const std::string&,
           std::function<void(bool)> answer) override {
    record(title, std::move(answer));
    asked.open();
  }
  std::vector<std::string> titles() {
    std::lock_guard lock(m_);
    return titles_;
  }
  std::function<void(bool)> answer() {
    std::lock_guard lock(m_);
    return answer_;
  }
  Gate asked;

 private:
  void record(const std::string& title, std::function<void(bool)> answer) {
    std::lock_guard lock(m_);
    titles_.push_back(title);
    if (answer) answer_ = std::move(answer);
  }
  std::mutex m_;
  std::vector<std::string> titles_;
  std::function<void(bool)> answer_;
};

// An updater whose check either finds 2.0.1 at once or stands for a transfer
// that only ends when the check's stop token is set (as the HTTPS client's).
class FakeUpdater : public updates::Updater {
 public:
  FakeUpdater(std::stop_token stop, bool hangs, Gate& in_check)
      : stop_(std::move(stop)), hangs_(hangs), in_check_(in_check) {}
  Result<std::optional<updates::UpdateDescriptor>> check() override {
    in_check_.open();
    if (hangs_) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop_, [] { return false; });
      return make_error("cancelled");
    }
    return std::optional<updates::UpdateDescriptor>(
        updates::UpdateDescriptor{"2.0.1", "https://h/p", "sig"});
  }
  Result<updates::Package> download(const updates::UpdateDescriptor& u) override {
    return updates::Package{{1}, u.version};
  }
  Result<void> install(const updates::Package&) override { return {}; }

 private:
  std::stop_token stop_;
  bool hangs_;
  Gate& in_check_;
};

// What the application owns for the whole run, destroyed after the handle and
// the update flow.
struct Facilities {
  FakeMainThread main_thread{FakeMainThread::Mode::queued};
  FakeOpener opener;
  FakeNotifier notifier;
  FakeBadge badge;
  FakeMainWindow window;
  HeldProbe probe;
  RecordingDialogs dialogs;
  Gate in_check;
  std::atomic<int> restarts{0};
};

struct Handle {
  explicit Handle(Facilities& f)
      : state(parse_url_or_throw("http://127.0.0.1:18765")), desktop{state,    f.main_thread,
                                                                     f.opener, f.notifier,
                                                                     f.badge,  &f.window,
                                                                     {}} {
    desktop.service_probe = &f.probe;
  }
  AppState state;
  Desktop desktop;
};

std::unique_ptr<updates::UpdateFlow> make_flow(Facilities& f, bool check_hangs) {
  updates::UpdateFlowDeps deps;
  deps.make_updater =
      [&f, check_hangs](std::stop_token stop) -> Result<std::unique_ptr<updates::Updater>> {
    return std::unique_ptr<updates::Updater>(
        std::make_unique<FakeUpdater>(std::move(stop), check_hangs, f.in_check));
  };
  deps.dialogs = &f.dialogs;
  deps.restart = [&f] { ++f.restarts; };
  deps.running_version = "0.1.1";
  return std::make_unique<updates::UpdateFlow>(std::move(deps));
}

TEST(QuitDuringWork, ReloadCheckAnsweringAfterQuitTouchesNothing) {
  Facilities f;
  f.window.uri = "http://127.0.0.1:18765/dashboard";
  auto handle = std::make_unique<Handle>(f);
  handle_menu_event(handle->desktop, "reload");
  ASSERT_TRUE(f.probe.entered.wait());
  f.probe.release.open();
  // The check has its answer and hands it to the main thread ...
  ASSERT_TRUE(f.main_thread.wait_for_posts(1));
  // ... which quits first: the handle goes, then the loop runs what is left.
  handle.reset();
  f.main_thread.run_pending();
  EXPECT_TRUE(f.window.events.empty());
}

TEST(QuitDuringWork, QuitWhileAReloadCheckAndAnUpdateCheckRun) {
  Facilities f;
  f.window.uri = "http://127.0.0.1:18765/dashboard";
  auto handle = std::make_unique<Handle>(f);
  auto flow = make_flow(f, true);
  flow->start_update_checks();  // the schedule, in its first wait
  handle_menu_event(handle->desktop, "reload");
  flow->check_for_updates_now();
  ASSERT_TRUE(f.probe.entered.wait());
  ASSERT_TRUE(f.in_check.wait());

  handle.reset();  // stops the reload check's probe, joins it
  flow.reset();    // stops the schedule and the transfer, joins both
  f.main_thread.run_pending();
  EXPECT_TRUE(f.window.events.empty());
  // A check stopped by the quit shows nothing.
  EXPECT_TRUE(f.dialogs.titles().empty());
}

TEST(QuitDuringWork, RestartAnswerAfterQuitIsDropped) {
  Facilities f;
  auto flow = make_flow(f, false);
  flow->check_for_updates_now();
  ASSERT_TRUE(f.dialogs.asked.wait());
  flow.reset();
  ASSERT_EQ(f.dialogs.titles(), std::vector<std::string>{"Nieuwe versie beschikbaar"});
  auto answer = f.dialogs.answer();
  ASSERT_TRUE(answer);
  answer(true);  // "Nu herstarten", clicked as the shell quits
  EXPECT_EQ(f.restarts, 0);
}

}  // namespace
}  // namespace quorvel
