/*
 * Drives QuitSequence with a recording backend. A user quit first asks the page, while a signal
 * quit goes straight to leaving; once the page lets go or a timer runs out, the page is left,
 * drained and finished. Each armed timer carries a token, and timer_fired acts only on the latest
 * one. A question shown to the user stops the clock until it is answered, and a cancel returns the
 * sequence to running.
 */
#include "core/quit_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Records the steps the sequence asks for; the test plays the page, the user
// and the clock.
struct Backend {
  std::vector<std::string> steps;
  // Token of the most recently armed timer; tests hand it back to timer_fired, and an older saved
  // value plays a stale timer.
  std::uint64_t timer = 0;
  std::chrono::milliseconds delay{};

  QuitSteps make() {
    QuitSteps s;
    s.ask_page = [this] { steps.push_back("ask"); };
    s.leave_page = [this] { steps.push_back("leave"); };
    s.arm_timer = [this](std::chrono::milliseconds d, std::uint64_t token) {
      delay = d;
      timer = token;
    };
    s.finish = [this] { steps.push_back("finish"); };
    s.cancelled = [this] { steps.push_back("cancelled"); };
    return s;
  }
};

using Steps = std::vector<std::string>;

TEST(QuitSequenceTest, UserQuitAsksThePageThenUnloadsAndDrainsBeforeEnding) {
  Backend b;
  // With these options, 2000ms is armed once leaving starts, and the timer armed after page_left
  // is at most 300ms.
  QuitSequence quit(b.make(), {2000ms, 300ms});
  quit.request(QuitKind::user);
  EXPECT_EQ(b.steps, (Steps{"ask"}));
  EXPECT_EQ(quit.state(), QuitSequence::State::asking);
  EXPECT_FALSE(quit.leaving());
  quit.page_let_go();
  EXPECT_EQ(b.steps, (Steps{"ask", "leave"}));
  EXPECT_TRUE(quit.leaving());
  EXPECT_EQ(b.delay, 2000ms);
  quit.page_left();
  EXPECT_EQ(quit.state(), QuitSequence::State::draining);
  // LE rather than EQ: the drain timer may be shorter than the 300ms option.
  EXPECT_LE(b.delay, 300ms);
  quit.timer_fired(b.timer);
  EXPECT_EQ(b.steps, (Steps{"ask", "leave", "finish"}));
  EXPECT_EQ(quit.state(), QuitSequence::State::finished);
}

TEST(QuitSequenceTest, SignalNeverAsksAndASecondRequestEndsAtOnce) {
  Backend b;
  QuitSequence quit(b.make(), {});
  quit.request(QuitKind::signal);
  EXPECT_EQ(b.steps, (Steps{"leave"}));
  // A second request while leaving finishes at once instead of waiting for the page.
  quit.request(QuitKind::signal);
  EXPECT_EQ(b.steps, (Steps{"leave", "finish"}));
  // After finish, a late timer or page_left adds no second finish.
  quit.timer_fired(b.timer);  // nothing twice
  quit.page_left();
  EXPECT_EQ(b.steps, (Steps{"leave", "finish"}));
}

TEST(QuitSequenceTest, TheUsersQuestionStopsTheClockAndItsAnswerDecides) {
  struct Case {
    const char* name;
    bool leave;
    Steps after_answer;
    QuitSequence::State state;
  };
  // Confirming records no new step and stays in asking; cancelling records "cancelled" and returns
  // to running.
  const Case cases[] = {
      {"Toch stoppen", true, {"ask"}, QuitSequence::State::asking},
      {"Annuleren", false, {"ask", "cancelled"}, QuitSequence::State::running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backend b;
    QuitSequence quit(b.make(), {});
    quit.request(QuitKind::user);
    const std::uint64_t before_question = b.timer;
    quit.question_shown();
    // The timer armed before the question fires while it is shown and is ignored.
    quit.timer_fired(before_question);  // the user takes their time
    EXPECT_EQ(b.steps, (Steps{"ask"}));
    quit.question_answered(c.leave);
    EXPECT_EQ(b.steps, c.after_answer);
    EXPECT_EQ(quit.state(), c.state);
  }
}

TEST(QuitSequenceTest, AfterACancelTheNextQuitAsksAgain) {
  Backend b;
  QuitSequence quit(b.make(), {});
  quit.request(QuitKind::user);
  quit.question_shown();
  quit.question_answered(false);
  // page_let_go after a cancel is ignored, so only a new request starts a quit.
  quit.page_let_go();  // a late word of the page does not quit
  quit.request(QuitKind::user);
  EXPECT_EQ(b.steps, (Steps{"ask", "cancelled", "ask"}));
}

TEST(QuitSequenceTest, APageThatNeverAnswersOrNeverUnloadsDoesNotHoldTheQuit) {
  {
    Backend b;
    QuitSequence quit(b.make(), {});
    quit.request(QuitKind::user);
    // An unanswered ask times out straight to finish, with no leave step.
    quit.timer_fired(b.timer);
    EXPECT_EQ(b.steps, (Steps{"ask", "finish"}));
  }
  {
    Backend b;
    QuitSequence quit(b.make(), {});
    quit.request(QuitKind::signal);
    quit.timer_fired(b.timer);
    EXPECT_EQ(b.steps, (Steps{"leave", "finish"}));
  }
}

TEST(QuitSequenceTest, ASignalWhileTheUserIsAskedLetsThePageGoWithoutThem) {
  Backend b;
  QuitSequence quit(b.make(), {});
  quit.request(QuitKind::user);
  quit.question_shown();
  quit.request(QuitKind::user);  // a second Ctrl+Q changes nothing
  // A signal while the question is open moves to leaving without the user's answer, and the later
  // cancel cannot undo it.
  quit.request(QuitKind::signal);
  EXPECT_EQ(b.steps, (Steps{"ask", "leave"}));
  EXPECT_TRUE(quit.leaving());
  quit.question_answered(false);  // the question was closed by then
  EXPECT_TRUE(quit.leaving());
}

TEST(QuitSequenceTest, StaleTimersAreIgnored) {
  Backend b;
  QuitSequence quit(b.make(), {});
  quit.request(QuitKind::user);
  const std::uint64_t asking_timer = b.timer;
  quit.page_let_go();
  // The timer from the asking phase fires after leaving has started; its token is no longer
  // current, so nothing happens.
  quit.timer_fired(asking_timer);
  EXPECT_EQ(b.steps, (Steps{"ask", "leave"}));
}

}  // namespace
}  // namespace quorvel
