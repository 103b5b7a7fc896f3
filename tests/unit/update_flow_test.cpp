// The update flow against a fake updater and fake dialogs: every dialog case,
// the in-progress flag, the restart answer, the schedule and concurrent picks.
#include "updates/update_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ports/dialogs.h"
#include "fakes.h"

namespace quorvel::updates {
namespace {

using namespace std::chrono_literals;
// The upper bound for every wait on another thread, so a broken flow fails a test instead of
// hanging it.
constexpr auto kDeadline = 30s;
using testing::Gate;

// flag_when_requested holds update_in_progress() read at the moment the dialog was requested.
// confirm and cancel stay empty for inform.
struct DialogCall {
  bool question;
  std::string title;
  std::string message;
  std::string confirm;
  std::string cancel;
  bool flag_when_requested;
};

class FakeDialogs : public platform::Dialogs {
 public:
  // This is set by Harness after the flow exists, because the flow needs the dialogs first. While
  // it is empty, the flag reads as false.
  std::function<bool()> flag;  // the flow's flag, read when a dialog is requested

  void inform(const std::string& title, const std::string& message) override {
    record({false, title, message, "", "", flag ? flag() : false}, nullptr);
  }
  void ask(const std::string& title, const std::string& message, const std::string& confirm,
           const std::string& cancel, std::function<void(bool)> answer) override {
    record({true, title, message, confirm, cancel, flag ? flag() : false}, std::move(answer));
  }

  std::vector<DialogCall> calls() {
    std::lock_guard lock(m_);
    return calls_;
  }
  bool wait_for_calls(std::size_t n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kDeadline, [&] { return calls_.size() >= n; });
  }
  std::function<void(bool)> answer() {
    std::lock_guard lock(m_);
    return answer_;
  }

 private:
  void record(DialogCall call, std::function<void(bool)> answer) {
    std::lock_guard lock(m_);
    calls_.push_back(std::move(call));
    // Only ask supplies a callback, and the latest one is kept so a test can answer the restart
    // question afterwards.
    if (answer) answer_ = std::move(answer);
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<DialogCall> calls_;
  std::function<void(bool)> answer_;
};

// The order matters. The tests compare with >=, so outcomes from DownloadFails on found an update
// and outcomes from InstallFails on downloaded it.
enum class Outcome { BuildFails, CheckFails, NoUpdate, DownloadFails, InstallFails, Installed };

// What the fake updaters answer, and what was asked of them.
struct Script {
  // Shared by the Harness and every FakeUpdater it builds. The log is guarded by m because checks
  // may run on worker threads.
  Outcome outcome = Outcome::NoUpdate;
  std::function<void()> during_check;  // runs inside check(), e.g. to block
  std::mutex m;
  std::vector<std::string> log;
  std::thread::id check_thread;

  void note(std::string what) {
    std::lock_guard lock(m);
    log.push_back(std::move(what));
  }
  int count(const std::string& what) {
    std::lock_guard lock(m);
    return static_cast<int>(std::count(log.begin(), log.end(), what));
  }
};

class FakeUpdater : public Updater {
 public:
  explicit FakeUpdater(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  Result<std::optional<UpdateDescriptor>> check() override {
    // Recorded so a test can tell that the check ran off the test thread.
    s_->check_thread = std::this_thread::get_id();
    s_->note("check");
    // This runs before the outcome is applied, so a test can block a check or read the flag while
    // it runs.
    if (s_->during_check) s_->during_check();
    if (s_->outcome == Outcome::CheckFails) return make_error("offline");
    if (s_->outcome == Outcome::NoUpdate) return std::optional<UpdateDescriptor>();
    // Every outcome from DownloadFails on reports version 2.0.1, which the download and install
    // log entries then name.
    return std::optional<UpdateDescriptor>(UpdateDescriptor{"2.0.1", "https://h/p", "sig"});
  }
  Result<Package> download(const UpdateDescriptor& update) override {
    s_->note("download " + update.version);
    if (s_->outcome == Outcome::DownloadFails) return make_error("bad signature");
    return Package{{1, 2, 3}, update.version};
  }
  Result<void> install(const Package& package) override {
    s_->note("install " + package.version);
    if (s_->outcome == Outcome::InstallFails) return make_error("read-only");
    return {};
  }

 private:
  std::shared_ptr<Script> s_;
};

struct Harness {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  FakeDialogs dialogs;
  std::atomic<int> restarts{0};
  std::optional<UpdateFlow> flow;

  explicit Harness(UpdateTiming timing = {},
                   std::function<void(std::function<void(std::stop_token)>)> spawn = {}) {
    UpdateFlowDeps deps;
    auto s = script;
    // Each attempt logs "build", so the count of builds shows how many checks really started.
    // BuildFails stops before any check.
    deps.make_updater = [s](std::stop_token) -> Result<std::unique_ptr<Updater>> {
      s->note("build");
      if (s->outcome == Outcome::BuildFails) return make_error("bad configuration");
      return std::unique_ptr<Updater>(std::make_unique<FakeUpdater>(s));
    };
    deps.dialogs = &dialogs;
    // restart only counts calls, so a test sees the restart answer through restarts.
    deps.restart = [this] { ++restarts; };
    deps.running_version = "0.1.1";
    deps.timing = std::move(timing);
    // An empty spawn leaves the flow to its real spawn, a worker thread per pick, which
    // ManualCheckRunsOnAWorkerAndReturnsAtOnce relies on.
    deps.spawn = std::move(spawn);
    flow.emplace(std::move(deps));
    // The flag is wired last because it reads flow, which must already be emplaced.
    dialogs.flag = [this] { return flow->update_in_progress(); };
  }
};

const std::string kRestartMessage201 =
    "Nieuwe versie beschikbaar \u2013 nu herstarten?\n\nQuorvel 2.0.1 staat klaar. Werk je liever "
    "eerst iets af? Kies dan Later; bij de volgende start gebruik je de nieuwe versie.";

TEST(UpdateFlow, EveryOutcomeShowsItsDialog) {
  struct Case {
    Outcome outcome;
    bool interactive;
    std::optional<DialogCall> dialog;  // flag_when_requested included
    bool flag_after;
  };
  const DialogCall check_failed{false,
                                "Controleren mislukt",
                                "Controleren op updates is niet gelukt. Controleer je "
                                "internetverbinding en probeer het later opnieuw.",
                                "",
                                "",
                                false};
  const DialogCall no_update{
      false, "Geen update", "Je gebruikt de nieuwste versie van Quorvel (0.1.1).", "", "", false};
  const DialogCall download_failed{
      false,
      "Bijwerken mislukt",
      "De nieuwe versie kon niet worden gedownload. Probeer het later opnieuw.",
      "",
      "",
      false};
  const DialogCall install_failed{
      false, "Bijwerken mislukt", "De nieuwe versie kon niet worden ge\u00efnstalleerd.", "", "",
      false};
  const DialogCall installed{
      true, "Nieuwe versie beschikbaar", kRestartMessage201, "Nu herstarten", "Later", true};
  // Silent checks show nothing on a failure or when there is no update. Only an installed update
  // asks, and it asks in both modes.
  const Case cases[] = {
      {Outcome::BuildFails, true, check_failed, false},
      {Outcome::BuildFails, false, std::nullopt, false},
      {Outcome::CheckFails, true, check_failed, false},
      {Outcome::CheckFails, false, std::nullopt, false},
      {Outcome::NoUpdate, true, no_update, false},
      {Outcome::NoUpdate, false, std::nullopt, false},
      {Outcome::DownloadFails, true, download_failed, false},
      {Outcome::DownloadFails, false, std::nullopt, false},
      {Outcome::InstallFails, true, install_failed, false},
      {Outcome::InstallFails, false, std::nullopt, false},
      {Outcome::Installed, true, installed, true},
      {Outcome::Installed, false, installed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "outcome " << static_cast<int>(c.outcome)
                                      << (c.interactive ? " interactive" : " silent"));
    Harness h;
    h.script->outcome = c.outcome;
    h.flow->check_for_updates(c.interactive);
    auto calls = h.dialogs.calls();
    if (!c.dialog) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].question, c.dialog->question);
      EXPECT_EQ(calls[0].title, c.dialog->title);
      EXPECT_EQ(calls[0].message, c.dialog->message);
      EXPECT_EQ(calls[0].confirm, c.dialog->confirm);
      EXPECT_EQ(calls[0].cancel, c.dialog->cancel);
      // Failures clear the flag before their dialog is requested.
      EXPECT_EQ(calls[0].flag_when_requested, c.dialog->flag_when_requested);
    }
    // Only Installed leaves the flag set, so the flow stays in progress after a successful
    // install.
    EXPECT_EQ(h.flow->update_in_progress(), c.flag_after);
    // No answer is given to the restart question, so nothing restarts.
    EXPECT_EQ(h.restarts, 0);
    // Nothing is downloaded without an update, nothing installed after a failed download.
    const bool update_found = c.outcome >= Outcome::DownloadFails;
    EXPECT_EQ(h.script->count("download 2.0.1"), update_found ? 1 : 0);
    EXPECT_EQ(h.script->count("install 2.0.1"), c.outcome >= Outcome::InstallFails ? 1 : 0);
  }
}

TEST(UpdateFlow, FlagIsSetWhileCheckingAndReturnsToIdle) {
  Harness h;
  EXPECT_FALSE(h.flow->update_in_progress());  // idle at start
  std::optional<bool> during;
  // The flag is read from inside check(), while the flow is busy.
  h.script->during_check = [&] { during = h.flow->update_in_progress(); };
  h.flow->check_for_updates(true);
  EXPECT_EQ(during, std::optional<bool>(true));
  EXPECT_FALSE(h.flow->update_in_progress());
  // Idle again: the next check runs.
  h.script->outcome = Outcome::CheckFails;
  h.flow->check_for_updates(true);
  // A second check ran, which proves the flag went back to idle after the first.
  EXPECT_EQ(h.script->count("check"), 2);
  EXPECT_EQ(h.dialogs.calls().size(), 2u);
}

TEST(UpdateFlow, AfterAnInstallationEveryCheckDoesNothing) {
  for (bool restart_now : {true, false}) {
    SCOPED_TRACE(restart_now ? "Nu herstarten" : "Later");
    Harness h;
    h.script->outcome = Outcome::Installed;
    h.flow->check_for_updates(false);
    ASSERT_EQ(h.dialogs.calls().size(), 1u);
    auto answer = h.dialogs.answer();
    ASSERT_TRUE(answer);
    // Either answer leaves the flag set, so later checks, interactive or silent, build nothing and
    // show nothing.
    answer(restart_now);
    EXPECT_EQ(h.restarts, restart_now ? 1 : 0);

    h.flow->check_for_updates(true);
    h.flow->check_for_updates(false);
    EXPECT_EQ(h.script->count("build"), 1);
    EXPECT_EQ(h.dialogs.calls().size(), 1u);
    EXPECT_TRUE(h.flow->update_in_progress());
  }
}

TEST(UpdateFlow, PickWhileACheckRunsShowsNothingAndIsNotQueued) {
  // The pick's task runs inline, so it has ended before the running check does.
  Harness h({}, [](std::function<void(std::stop_token)> task) { task({}); });
  // entered opens when the check starts, and release lets it finish.
  Gate entered, release;
  h.script->during_check = [&] {
    entered.open();
    release.wait();
  };
  h.script->outcome = Outcome::NoUpdate;
  // The silent check runs on its own thread and holds the flag while it is blocked.
  std::thread silent([&] { h.flow->check_for_updates(false); });
  ASSERT_TRUE(entered.wait());

  // The pick finds the flag set and returns without building or showing anything.
  h.flow->check_for_updates_now();
  EXPECT_EQ(h.script->count("build"), 1);
  EXPECT_TRUE(h.dialogs.calls().empty());

  release.open();
  silent.join();
  // After the release there is still one build, so the pick was dropped rather than queued.
  EXPECT_EQ(h.script->count("build"), 1);
  EXPECT_TRUE(h.dialogs.calls().empty());
  EXPECT_FALSE(h.flow->update_in_progress());
}

TEST(UpdateFlow, ManualCheckRunsOnAWorkerAndReturnsAtOnce) {
  Harness h;  // the real spawn: a worker thread per pick
  Gate release;
  // The check blocks until release, so check_for_updates_now returning at all shows it did not run
  // the check inline.
  h.script->during_check = [&] { release.wait(); };
  h.flow->check_for_updates_now();  // returns although the check is blocked
  release.open();
  ASSERT_TRUE(h.dialogs.wait_for_calls(1));
  EXPECT_NE(h.script->check_thread, std::this_thread::get_id());
  // The default NoUpdate outcome gives the interactive no-update dialog, because a manual pick
  // counts as interactive.
  EXPECT_EQ(h.dialogs.calls()[0].title, "Geen update");
}

// Records the schedule's sleeps; the first waits for the test, the third
// until the flow stops.
struct FakeClock {
  std::mutex m;
  std::condition_variable_any cv;
  std::vector<std::string> events;
  bool first_released = false;

  void add(std::string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  bool wait_for_events(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kDeadline, [&] { return events.size() >= n; });
  }
};

TEST(UpdateFlow, ScheduleWaits20sThen21600sAfterEachCheckEnds) {
  auto clock = std::make_shared<FakeClock>();
  UpdateTiming timing;
  // Each call logs its duration. The first sleep waits until the test releases it, the second
  // returns at once, and the third and later wait until stop. It returns false once stop is
  // requested.
  timing.sleep = [clock](std::chrono::seconds d, std::stop_token stop) {
    std::unique_lock lock(clock->m);
    clock->events.push_back("sleep " + std::to_string(d.count()));
    clock->cv.notify_all();
    const auto sleeps = std::count_if(clock->events.begin(), clock->events.end(),
                                      [](const std::string& e) { return e.starts_with("sleep"); });
    if (sleeps == 1) clock->cv.wait(lock, stop, [&] { return clock->first_released; });
    if (sleeps >= 3) clock->cv.wait(lock, stop, [] { return false; });
    return !stop.stop_requested();
  };
  auto h = std::make_unique<Harness>(timing);
  h->script->outcome = Outcome::CheckFails;  // silent: no dialog
  h->script->during_check = [clock] { clock->add("check"); };

  // The callback logs "start", which the expected order puts before the first sleep.
  h->flow->start_update_checks([clock] { clock->add("start"); });
  // start_update_checks has returned while the first sleep still blocks.
  ASSERT_TRUE(clock->wait_for_events(2));
  {
    std::lock_guard lock(clock->m);
    EXPECT_EQ(clock->events, (std::vector<std::string>{"start", "sleep 20"}));
    clock->first_released = true;
    clock->cv.notify_all();
  }
  // Six events end in the third sleep, which blocks until the flow stops: start, sleep 20, check,
  // sleep 21600, check, sleep 21600.
  ASSERT_TRUE(clock->wait_for_events(6));
  {
    std::lock_guard lock(clock->m);
    EXPECT_EQ(clock->events, (std::vector<std::string>{"start", "sleep 20", "check", "sleep 21600",
                                                       "check", "sleep 21600"}));
  }
  // Scheduled checks are silent, so CheckFails shows no dialog.
  EXPECT_TRUE(h->dialogs.calls().empty());
  EXPECT_FALSE(h->flow->update_in_progress());
  // Destroying the flow ends the wait and joins the schedule: no further check.
  h->flow.reset();
  EXPECT_EQ(h->script->count("check"), 2);
}

TEST(UpdateFlow, RealSleepEndsWhenStopped) {
  std::stop_source stop;
  // Whether the stop lands before or during the six-hour sleep, the call must return false.
  std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(sleep_unless_stopped(std::chrono::hours(6), stop.get_token()));
  // A default stop_token can never be stopped, so the short sleep runs out and returns true.
  EXPECT_TRUE(sleep_unless_stopped(std::chrono::milliseconds(1), std::stop_token()));
}

}  // namespace
}  // namespace quorvel::updates
