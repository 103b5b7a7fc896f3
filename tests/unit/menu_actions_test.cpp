/*
 * Drives handle_menu_event on a fake desktop harness and checks the window events, opened URLs and
 * update checks that each menu id causes, plus the zoom stepping behind the zoom items. Page
 * commands reach the window as scripts guarded to the service origin, and settings, help and
 * support present the window before opening a service path. Ids that are not ours do nothing, and
 * without a window events are dropped rather than queued.
 */
#include "core/menu_actions.h"

#include <gtest/gtest.h>

#include "core/navigation.h"
#include "core/page_commands.h"
#include "fakes.h"

namespace quorvel {
namespace {

using testing::DesktopHarness;
using testing::FakeMainThread;
using Strings = std::vector<std::string>;

// Expected window event for a page command: its script with no fallback, wrapped by own_page_only
// for the same origin the default harness uses.
std::string command(const std::string& id) {
  return "script:" + own_page_only(page_command_script(id, ""), "https://app.quorvel.nl");
}
// Expected event for opening a service path: open_path_script guarded the same way, so the path
// opens inside the page.
std::string open(const std::string& path) {
  return "script:" +
         own_page_only(open_path_script(path, "https://app.quorvel.nl"), "https://app.quorvel.nl");
}

TEST(HandleMenuEvent, Table) {
  struct Case {
    std::string id;
    Strings window_events;
    Strings opened = {};
    int update_checks = 0;
  };
  const Case cases[] = {
      {"new-tab", {command("new-tab")}},
      {"search", {command("search")}},
      {"upload", {command("upload")}},
      {"close-tab", {command("close-tab")}},
      {"next-tab", {command("next-tab")}},
      {"prev-tab", {command("prev-tab")}},
      {"shortcuts", {command("shortcuts")}},
      {"tab-1", {command("tab-1")}},
      {"tab-9", {command("tab-9")}},
      {"print", {"print"}},
      {"close-window", {"close"}},
      {"zoom-in", {"zoom:1.100000"}},
      {"zoom-out", {"zoom:0.900000"}},
      {"zoom-reset", {"zoom:1.000000"}},
      {"settings", {"present", open("/dashboard/instellingen")}},
      {"help", {"present", open("/dashboard/handleiding")}},
      {"support", {"present", open("/dashboard/support")}},
      {"website", {}, {"https://app.quorvel.nl/"}},
      {"check-updates", {}, {}, 1},
      // Not custom items of ours: ignored.
      {"tab-0", {}},
      {"tab-10", {}},
      {"Tab-1", {}},
      {"NEW-TAB", {}},
      {"new-tab ", {}},
      {"quit", {}},
      {"", {}},
  };
  // A fresh harness for each case, so events and update checks from one id never carry over into
  // the next.
  for (const auto& c : cases) {
    DesktopHarness h;
    int update_checks = 0;
    h.desktop.check_for_updates_now = [&] { ++update_checks; };
    handle_menu_event(h.desktop, c.id);
    EXPECT_EQ(h.window.events, c.window_events) << c.id;
    EXPECT_EQ(h.opener.opened(), c.opened) << c.id;
    EXPECT_EQ(update_checks, c.update_checks) << c.id;
  }
}

TEST(HandleMenuEvent, WebsiteOpensTheServiceUrlAsConfigured) {
  // The host's case is folded and the default https port dropped, while path, query and fragment
  // are kept for the browser.
  DesktopHarness h("https://App.Quorvel.nl:443/app/?x#y");
  handle_menu_event(h.desktop, "website");
  EXPECT_EQ(h.opener.opened(), Strings{"https://app.quorvel.nl/app/?x#y"});
  EXPECT_TRUE(h.window.events.empty());
}

TEST(HandleMenuEvent, WithoutWindowOrUpdaterNothingHappens) {
  DesktopHarness h("https://app.quorvel.nl", FakeMainThread::Mode::queued, false);
  for (const char* id : {"new-tab", "print", "close-window", "settings", "check-updates"}) {
    handle_menu_event(h.desktop, id);
  }
  handle_menu_event(h.desktop, "zoom-in");
  EXPECT_EQ(h.main_thread.posted(), 0u);
  EXPECT_TRUE(h.opener.opened().empty());
  EXPECT_DOUBLE_EQ(h.state.zoom_factor, 1.1);  // stored even without a window
  // Dropped, not held back: a window that appears later gets none of them.
  h.attach_window();
  h.main_thread.run_pending();
  EXPECT_TRUE(h.window.events.empty());
}

TEST(HandleMenuEvent, PrintFailureIsIgnored) {
  DesktopHarness h;
  h.window.fail_calls = true;
  handle_menu_event(h.desktop, "print");
  // The failing print call is still recorded once, and the handler goes on without retrying.
  EXPECT_EQ(h.window.events, Strings{"print"});
}

TEST(HandleMenuEvent, EachReloadStartsItsOwnCheckOffTheMainThread) {
  testing::FakeServiceProbe reachable(true);
  // A loopback service with a reachable probe; the queued main thread lets the test see that the
  // handler returns before any script lands.
  DesktopHarness h("http://127.0.0.1:18765", FakeMainThread::Mode::queued);
  h.desktop.service_probe = &reachable;
  for (int i = 0; i < 3; ++i) handle_menu_event(h.desktop, "reload");
  // The handler returned without touching the window; the checks post later.
  EXPECT_TRUE(h.window.events.empty());
  // Each of the three reloads posts its own script once its check finishes, so three scripts
  // arrive, each the reload command with location.reload() as its fallback.
  ASSERT_TRUE(h.main_thread.pump_until([&] { return h.window.scripts.size() == 3; }));
  for (const auto& script : h.window.scripts) {
    EXPECT_EQ(script, own_page_only(page_command_script("reload", "location.reload();"),
                                    "http://127.0.0.1:18765"));
  }
}

TEST(NextZoomFactor, Table) {
  struct Case {
    double current;
    int step;
    double next;
  };
  const Case cases[] = {
      {1.0, +1, 1.1},
      {1.1, +1, 1.25},
      {1.25, +1, 1.5},
      {1.5, +1, 1.75},
      {1.75, +1, 1.75},
      {1.0, -1, 0.9},
      {0.9, -1, 0.8},
      {0.8, -1, 0.75},
      {0.75, -1, 0.67},
      {0.67, -1, 0.67},
      {1.75, 0, 1.0},
      {0.67, 0, 1.0},
      {1.33, 0, 1.0},
      // Within the tolerance of an entry counts as that entry.
      {1.2509, +1, 1.5},
      {0.6691, +1, 0.75},
      // Off the table counts as 1.0.
      {1.2511, +1, 1.1},
      {1.33, -1, 0.9},
      {3.0, +1, 1.1},
      {0.1, -1, 0.9},
  };
  // Steps walk the table 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75 and stop at either end,
  // and step 0 resets to 1.0. A current value within about 0.001 of an entry counts as that entry
  // (1.2509 steps up to 1.5), and anything else is treated as 1.0, so 1.33 stepping down gives
  // 0.9.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(next_zoom_factor(c.current, c.step), c.next) << c.current << " " << c.step;
  }
}

TEST(ApplyZoom, SequencesAreStoredAndReappliedEvenWhenUnchanged) {
  DesktopHarness h;
  // Even at the 1.75 ceiling the factor is sent to the window again, so five steps give five zoom
  // calls.
  for (int i = 0; i < 5; ++i) apply_zoom(h.desktop, +1);
  EXPECT_EQ(h.window.zooms, (std::vector<double>{1.1, 1.25, 1.5, 1.75, 1.75}));

  apply_zoom(h.desktop, 0);
  apply_zoom(h.desktop, +1);
  EXPECT_DOUBLE_EQ(h.window.zooms.back(), 1.1);

  apply_zoom(h.desktop, 0);
  h.window.zooms.clear();
  for (int i = 0; i < 5; ++i) apply_zoom(h.desktop, -1);
  EXPECT_EQ(h.window.zooms, (std::vector<double>{0.9, 0.8, 0.75, 0.67, 0.67}));
  EXPECT_DOUBLE_EQ(h.state.zoom_factor, 0.67);
}

}  // namespace
}  // namespace quorvel
