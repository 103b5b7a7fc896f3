#include "core/script_dialogs.h"

#include <gtest/gtest.h>

#include "core/service_config.h"

namespace quorvel {
namespace {

url::Url service() { return resolve_service_url("http://127.0.0.1:47910").value(); }

TEST(ScriptDialogsTest, OnlyTheServiceAndTheLocalPageAreOurFrames) {
  struct Case {
    const char* origin;
    const char* href;
    bool ours;
  };
  const Case cases[] = {
      {"http://127.0.0.1:47910", "http://127.0.0.1:47910/dashboard", true},
      {"http://127.0.0.1:47910", "about:blank", true},  // a blank frame of ours
      {"qvapp://localhost", "qvapp://localhost/index.html", true},
      {"null", "qvapp://localhost/index.html", true},
      {"http://localhost:47910", "http://localhost:47910/x", false},
      {"http://127.0.0.1:47911", "http://127.0.0.1:47911/", false},
      {"null", "data:text/html,x", false},
      {"null", "about:srcdoc", false},
      {"", "http://127.0.0.1:47910/dashboard", false},
      {"http://127.0.0.1:47910.evil", "http://127.0.0.1:47910.evil/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.href);
    EXPECT_EQ(dialog_frame_is_ours(service(), c.origin, c.href), c.ours);
  }
}

TEST(ScriptDialogsTest, ADialogIsOursOnlyWhenOurDocumentAnnouncedItLast) {
  DialogAttribution who;
  EXPECT_FALSE(who.dialog_is_ours(ScriptDialogKind::alert));  // nobody announced it
  who.call_announced(true);
  EXPECT_TRUE(who.dialog_is_ours(ScriptDialogKind::prompt));
  EXPECT_FALSE(who.dialog_is_ours(ScriptDialogKind::prompt));  // used up
  who.call_announced(true);
  who.call_returned();  // WebKit showed nothing for it
  EXPECT_FALSE(who.dialog_is_ours(ScriptDialogKind::confirm));
  who.call_announced(true);
  who.call_announced(false);  // a foreign frame cannot ride on ours
  EXPECT_FALSE(who.dialog_is_ours(ScriptDialogKind::alert));
}

TEST(ScriptDialogsTest, TheBeforeUnloadQuestionBelongsToTheFrameDispatchedLast) {
  DialogAttribution who;
  EXPECT_FALSE(who.dialog_is_ours(ScriptDialogKind::before_unload));
  who.before_unload_dispatched(true);
  EXPECT_TRUE(who.dialog_is_ours(ScriptDialogKind::before_unload));
  who.before_unload_dispatched(true);
  who.before_unload_dispatched(false);  // the page let go, then a frame of another site asked
  EXPECT_FALSE(who.dialog_is_ours(ScriptDialogKind::before_unload));
  who.call_announced(true);  // an announced alert is no beforeunload question
  EXPECT_FALSE(who.dialog_is_ours(ScriptDialogKind::before_unload));
}

TEST(ScriptDialogsTest, FromTheSecondInARowTheDialogOffersToStopThePage) {
  DialogRun run;
  const DialogRun::Admission one = run.next();
  EXPECT_TRUE(one.show);
  EXPECT_FALSE(one.offer_stop);
  EXPECT_TRUE(run.next().offer_stop);
  EXPECT_TRUE(run.next().offer_stop);
  run.page_input();  // the user worked in the page in between
  EXPECT_FALSE(run.next().offer_stop);
  EXPECT_TRUE(run.next().offer_stop);
  run.stop_page();
  EXPECT_FALSE(run.next().show);
  EXPECT_FALSE(run.next().show);
  run.page_input();  // input does not lift the stop
  EXPECT_FALSE(run.next().show);
  run.navigated();
  const DialogRun::Admission first = run.next();
  EXPECT_TRUE(first.show);
  EXPECT_FALSE(first.offer_stop);
}

}  // namespace
}  // namespace quorvel
