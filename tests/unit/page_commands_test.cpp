/*
 * Fixes the exact JavaScript that page_command_script builds and how send_page_command delivers
 * it. The script dispatches a qv:desktop-command event when the page exposes
 * window.__qvDesktopBridge, and otherwise runs the given fallback. send_page_command wraps the
 * script with own_page_only for the service origin. It loads the start path instead when the
 * window shows another document, drops the command when there is no main window, and leaves it for
 * the main thread's queue when called from another thread.
 */
#include "core/page_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/navigation.h"
#include "fakes.h"

namespace quorvel {
namespace {

using testing::DesktopHarness;
using testing::FakeMainThread;

TEST(PageCommandScript, ExactText) {
  EXPECT_EQ(page_command_script("tab-3", ""),
            "(function(c){if(window.__qvDesktopBridge){window.dispatchEvent(new "
            "CustomEvent('qv:desktop-command',{detail:c}));}else{}})(\"tab-3\")");
  EXPECT_EQ(
      page_command_script("reload", "location.reload();"),
      "(function(c){if(window.__qvDesktopBridge){window.dispatchEvent(new "
      "CustomEvent('qv:desktop-command',{detail:c}));}else{location.reload();}})(\"reload\")");
}

TEST(PageCommandScript, CommandTravelsAsJsonStringLiteral) {
  const std::string tail = page_command_script("a\"b\\c\nd</script>", "");
  // The command is embedded as a JSON string literal: the quote, backslash and newline come out
  // escaped, while "</script>" passes through unchanged in this expected tail.
  EXPECT_TRUE(tail.ends_with(R"(})("a\"b\\c\nd</script>"))")) << tail;
}

TEST(SendPageCommand, EvaluatesOneScriptInTheMainWindow) {
  DesktopHarness h;
  send_page_command(h.desktop, "new-tab", "");
  EXPECT_EQ(h.window.events,
            std::vector<std::string>{"script:" + own_page_only(page_command_script("new-tab", ""),
                                                               "https://app.quorvel.nl")});
}

TEST(SendPageCommand, AnotherDocumentGetsNoCommandButTheStartPath) {
  DesktopHarness h;
  h.window.own_page = false;
  send_page_command(h.desktop, "new-tab", "");
  // With own_page false, the window only receives a load of the service origin plus /dashboard,
  // and no script at all.
  EXPECT_EQ(h.window.events, std::vector<std::string>{"load:https://app.quorvel.nl/dashboard"});
}

TEST(SendPageCommand, WithoutMainWindowNothingHappens) {
  DesktopHarness h("https://app.quorvel.nl", FakeMainThread::Mode::queued, false);
  send_page_command(h.desktop, "new-tab", "");
  // Nothing was posted to the main thread, so the command was not deferred until a window exists.
  EXPECT_EQ(h.main_thread.posted(), 0u);
  // Dropped, not held back: a window that appears later gets nothing.
  h.attach_window();
  h.main_thread.run_pending();
  EXPECT_TRUE(h.window.events.empty());
}

TEST(SendPageCommand, FromAnotherThreadIsPostedAndRunOnTheMainThread) {
  DesktopHarness h("https://app.quorvel.nl", FakeMainThread::Mode::queued);
  std::thread worker([&] { send_page_command(h.desktop, "reload", "location.reload();"); });
  worker.join();
  EXPECT_TRUE(h.window.events.empty());  // nothing touched the window off the main thread
  // run_pending returns the number of tasks it ran: one command from the worker gives exactly one
  // posted task and one script.
  EXPECT_EQ(h.main_thread.run_pending(), 1u);
  EXPECT_EQ(h.window.scripts,
            std::vector<std::string>{own_page_only(
                page_command_script("reload", "location.reload();"), "https://app.quorvel.nl")});
}

}  // namespace
}  // namespace quorvel
