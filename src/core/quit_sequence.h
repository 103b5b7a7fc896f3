#pragma once
// How the program ends: the page is let go properly first (its beforeunload
// may ask the user, then its pagehide and visibilitychange handlers run and
// what they send leaves), within a bounded time, so that quitting keeps the
// user's work and always completes. The sequence decides; the backend
// carries out its steps and reports back.

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorvel {

struct QuitTimings {
  // From the moment the page is let go until the program ends at the latest,
  // and the same bound for a page that neither lets go nor asks.
  std::chrono::milliseconds deadline{2000};
  // After the page has gone: time for what its last handlers sent to leave.
  std::chrono::milliseconds drain{300};
};

enum class QuitKind {
  user,    // the user quits (menu, Ctrl+Q, "Stop Quorvel", the restart): a page may ask
  signal,  // a signal or the session's end: nobody is asked
};

// What the backend carries out for the sequence.
struct QuitSteps {
  // Lets the page's beforeunload handlers run; the page answers with
  // `page_let_go`, or asks the user first (`question_shown`).
  std::function<void()> ask_page;
  // Saves the window state, hides the window and unloads the page (its
  // pagehide and visibilitychange handlers run); `page_left` follows.
  std::function<void()> leave_page;
  // Calls `timer_fired(token)` once, after `delay`; a later arm replaces it.
  std::function<void(std::chrono::milliseconds delay, std::uint64_t token)> arm_timer;
  // Ends the program now.
  std::function<void()> finish;
  // Called when the user kept the page (the quit is off).
  std::function<void()> cancelled;
};

class QuitSequence {
 public:
  enum class State {
    running,   // not quitting
    asking,    // the page's beforeunload runs, or the user is being asked
    leaving,   // the page unloads
    draining,  // the page has gone; what it sent is leaving
    finished,
  };

  QuitSequence(QuitSteps steps, QuitTimings timings)
      : steps_(std::move(steps)), timings_(timings) {}

  // A request to quit. A user's quit asks the page first; a signal does not.
  // A further request while the page is let go ends the program at once.
  void request(QuitKind kind);
  // The user is being asked whether to leave unsaved work: no deadline while
  // the question is on screen.
  void question_shown();
  // The user's answer: leave (the page lets go next) or keep the page.
  void question_answered(bool leave);
  // The page's beforeunload handlers are done and it lets go.
  void page_let_go();
  // The page has been unloaded.
  void page_left();
  void timer_fired(std::uint64_t token);

  State state() const { return state_; }
  // Whether quitting has gone past the user's say: any further question of
  // the page is answered "leave" without asking.
  bool leaving() const { return state_ == State::leaving || state_ == State::draining; }
  bool quitting() const { return state_ != State::running; }

 private:
  void arm(std::chrono::milliseconds delay);
  void leave();
  void finish();

  QuitSteps steps_;
  QuitTimings timings_;
  State state_ = State::running;
  std::uint64_t timer_token_ = 0;  // the armed timer; older tokens are stale
  bool asking_user_ = false;
  std::chrono::steady_clock::time_point leave_started_{};
};

}  // namespace quorvel
