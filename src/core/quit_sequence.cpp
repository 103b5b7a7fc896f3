/*
 * Runs the quit as a state machine: running, then asking while the page's beforeunload runs or the
 * user decides, leaving while it unloads, draining while what it sent goes out, and finished.
 * Every deadline goes through arm, which bumps timer_token_ so that only the most recently armed
 * timer can end the program. finish runs at most once, whichever path reaches it.
 */
#include "core/quit_sequence.h"

#include <algorithm>

#include "core/diagnostics.h"

namespace quorvel {

void QuitSequence::request(QuitKind kind) {
  switch (state_) {
    case State::running:
      // A signal skips beforeunload and unloads the page at once.
      if (kind == QuitKind::signal) {
        leave();
        return;
      }
      state_ = State::asking;
      asking_user_ = false;
      arm(timings_.deadline);  // a page that never answers does not hold the quit
      if (steps_.ask_page) steps_.ask_page();
      return;
    // A further user request while asking changes nothing.
    case State::asking:
      // Nobody is asked on a signal: the question goes, the page is let go.
      if (kind == QuitKind::signal) leave();
      return;
    case State::leaving:
    case State::draining:
      diagnostics::debug("quit", "quit asked again while the page unloads: ending now");
      finish();
      return;
    case State::finished:
      return;
  }
}

void QuitSequence::question_shown() {
  if (state_ != State::asking) return;
  // Bumping the token without arming again makes the pending deadline stale, so none runs while
  // the question is up.
  asking_user_ = true;
  ++timer_token_;  // the user takes the time they need
}

void QuitSequence::question_answered(bool leave_page) {
  // Ignored unless a question is on screen, so a stray or repeated answer does nothing.
  if (state_ != State::asking || !asking_user_) return;
  asking_user_ = false;
  if (!leave_page) {
    state_ = State::running;
    ++timer_token_;
    if (steps_.cancelled) steps_.cancelled();
    return;
  }
  arm(timings_.deadline);  // the page lets go next
}

void QuitSequence::page_let_go() {
  if (state_ == State::asking) leave();
}

void QuitSequence::page_left() {
  if (state_ != State::leaving) return;
  state_ = State::draining;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - leave_started_);
  // The drain is cut to what is left of the deadline counted from leave(): with 2000 ms and 1800
  // ms spent it is 200 ms, with 500 ms spent it is the full 300 ms drain, and past the deadline it
  // is 0.
  arm(std::clamp(timings_.deadline - spent, std::chrono::milliseconds(0), timings_.drain));
}

void QuitSequence::timer_fired(std::uint64_t token) {
  // Stale tokens, and timers after a cancel or the end, are dropped; any other firing ends the
  // program.
  if (token != timer_token_ || state_ == State::running || state_ == State::finished) return;
  if (state_ != State::draining) {
    diagnostics::debug("quit", "the page did not let go in time: ending without it");
  }
  finish();
}

void QuitSequence::arm(std::chrono::milliseconds delay) {
  ++timer_token_;
  if (steps_.arm_timer) steps_.arm_timer(delay, timer_token_);
}

void QuitSequence::leave() {
  state_ = State::leaving;
  asking_user_ = false;
  leave_started_ = std::chrono::steady_clock::now();
  arm(timings_.deadline);
  if (steps_.leave_page) steps_.leave_page();
}

void QuitSequence::finish() {
  if (state_ == State::finished) return;
  state_ = State::finished;
  ++timer_token_;
  if (steps_.finish) steps_.finish();
}

}  // namespace quorvel
