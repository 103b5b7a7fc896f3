/*
 * Tests how launch URLs and notification clicks become navigation of the main window.
 * deep_link_path maps a quorvel: or quorvel-dev: link to a path under /dashboard, start_path and
 * handle_opened_urls act on the first link that maps, and handle_notification_click opens the path
 * stored for a notification id. DesktopHarness supplies a fake window that records calls as
 * strings such as "present" and "script:<code>", so each test compares the ordered list of window
 * calls.
 */
#include "core/deep_links.h"

#include <gtest/gtest.h>

#include "core/navigation.h"
#include "fakes.h"

namespace quorvel {
namespace {

using testing::DesktopHarness;
using Strings = std::vector<std::string>;

TEST(DeepLinkPath, Table) {
  // Sized so "/dashboard/" plus the tail is exactly 2000 characters: that is accepted, one more is
  // refused, and a query counts toward the same limit.
  const std::string long_tail(2000 - std::string("/dashboard/").size(), 'a');
  // The scheme is matched without regard to case, but the host must be exactly "dashboard"; any
  // other or empty host falls back to "/dashboard" with path and query dropped. One trailing slash
  // is removed, fragments are dropped, spaces are percent-encoded while existing escapes stay, and
  // user info and port are ignored. Only other schemes, unparsable text and over-long paths give
  // nothing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"quorvel://dashboard/klanten/12?tab=2#top", "/dashboard/klanten/12?tab=2"},
      {"quorvel://dashboard", "/dashboard"},
      {"quorvel://dashboard/", "/dashboard"},
      {"quorvel://dashboard//", "/dashboard/"},
      {"quorvel:dashboard", "/dashboard"},
      {"quorvel:dashboard/x?y", "/dashboard/x?y"},
      {"quorvel:///dashboard/x", "/dashboard"},
      {"quorvel://Dashboard", "/dashboard"},
      {"quorvel://Dashboard/x?tab=2", "/dashboard"},  // outside: no query
      {"quorvel://instellingen", "/dashboard"},
      {"quorvel://dashboardx/y", "/dashboard"},
      {"quorvel://", "/dashboard"},
      {"quorvel:", "/dashboard"},
      {"quorvel-dev://dashboard/klanten?tab=2#top", "/dashboard/klanten?tab=2"},
      {"QUORVEL://dashboard/x", "/dashboard/x"},
      {"quorvel://dashboard?q=1", "/dashboard?q=1"},
      {"quorvel://dashboard/a?", "/dashboard/a?"},
      {"quorvel://dashboard/a#", "/dashboard/a"},
      {"quorvel://dashboard/a b/%41", "/dashboard/a%20b/%41"},
      {"quorvel://user:pw@dashboard:99/x", "/dashboard/x"},
      {"quorvel://dashboard/" + long_tail, "/dashboard/" + long_tail},
      {"quorvel://dashboard/" + long_tail + "a", std::nullopt},
      {"quorvel://dashboard/" + long_tail + "/", "/dashboard/" + long_tail},
      {"quorvel://dashboard/x?" + long_tail, std::nullopt},
      {"https://app.quorvel.nl/dashboard", std::nullopt},
      {"quorvels://dashboard", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [link, expected] : cases) {
    EXPECT_EQ(deep_link_path(std::string_view(link)), expected) << link;
  }
}

// When no link maps, the result is "/dashboard"; a link that falls back to "/dashboard" still
// counts as mapped and wins.
TEST(StartPath, FirstMappedLaunchUrlDecides) {
  const std::pair<Strings, std::string> cases[] = {
      {{}, "/dashboard"},
      {{"https://example.com/", "nonsense"}, "/dashboard"},
      {{"https://example.com/", "quorvel://dashboard/a?b=1", "quorvel://dashboard/c"},
       "/dashboard/a?b=1"},
      // A link outside the dashboard still maps (to /dashboard) and decides.
      {{"quorvel://instellingen", "quorvel://dashboard/c"}, "/dashboard"},
      // A link that maps to nothing is skipped.
      {{"quorvel://dashboard/" + std::string(3000, 'x'), "quorvel-dev://dashboard/c"},
       "/dashboard/c"},
  };
  for (const auto& [urls, expected] : cases) EXPECT_EQ(start_path(urls), expected);
}

TEST(HandleOpenedUrls, FirstMappedLinkOpensLaterOnesAreIgnored) {
  DesktopHarness h("https://app.quorvel.nl");
  // The window is presented first, then runs the open script wrapped by own_page_only for the same
  // origin; the fragment is gone and the later link is ignored.
  handle_opened_urls(h.desktop, {"https://example.com/", "quorvel://dashboard/klanten#x",
                                 "quorvel://dashboard/later"});
  EXPECT_EQ(
      h.window.events,
      (Strings{"present", "script:" + own_page_only(open_path_script("/dashboard/klanten",
                                                                     "https://app.quorvel.nl"),
                                                    "https://app.quorvel.nl")}));
}

TEST(HandleOpenedUrls, NothingMappedLeavesTheWindowAlone) {
  DesktopHarness h;
  // With nothing mapped there is no call at all, not even present.
  handle_opened_urls(h.desktop, {"https://example.com/", "mailto:a@b.nl", "%%"});
  handle_opened_urls(h.desktop, {});
  EXPECT_TRUE(h.window.events.empty());
}

TEST(HandleSecondInstance, PresentsTheMainWindow) {
  DesktopHarness h;
  handle_second_instance(h.desktop);
  EXPECT_EQ(h.window.events, Strings{"present"});
}

TEST(NotificationClick, TapOpensTheTargetOnceThenOnlyPresents) {
  DesktopHarness h;
  // notification_targets maps a notification id to the path its tap should open.
  h.state.notification_targets = {{7, "/dashboard/postvak"}, {8, "/dashboard/x"}};
  const std::string open =
      "script:" + own_page_only(open_path_script("/dashboard/postvak", "https://app.quorvel.nl"),
                                "https://app.quorvel.nl");

  // A tap on a known id presents and opens, then removes that entry alone, so a second tap only
  // presents.
  handle_notification_click(h.desktop, "tap", 7);
  EXPECT_EQ(h.window.events, (Strings{"present", open}));
  EXPECT_EQ(h.state.notification_targets.count(7), 0u);
  EXPECT_EQ(h.state.notification_targets.count(8), 1u);

  h.window.events.clear();
  handle_notification_click(h.desktop, "tap", 7);
  EXPECT_EQ(h.window.events, Strings{"present"});
}

TEST(NotificationClick, OtherActionsAndMissingEntries) {
  struct Case {
    std::string action;
    std::optional<std::int32_t> id;
    Strings events;
    bool entry_kept;
  };
  // Only the exact action "tap" acts, so "Tap" and "default" do nothing and keep the entry; a tap
  // with no id or an unknown id only presents the window.
  const Case cases[] = {
      {"default", 7, {}, true},       {"Tap", 7, {}, true},
      {"", std::nullopt, {}, true},   {"tap", std::nullopt, {"present"}, true},
      {"tap", 99, {"present"}, true},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    h.state.notification_targets = {{7, "/dashboard/postvak"}};
    handle_notification_click(h.desktop, c.action, c.id);
    EXPECT_EQ(h.window.events, c.events) << c.action;
    EXPECT_EQ(h.state.notification_targets.count(7) == 1, c.entry_kept) << c.action;
  }
}

TEST(LaunchOperands, UnknownOptionsAreDropped) {
  // Everything starting with '-' after the program name is dropped up to "--", which is dropped
  // itself; a lone "-" and an empty string stay as operands.
  const std::pair<Strings, Strings> cases[] = {
      {{"quorvel"}, {"quorvel"}},
      {{"quorvel", "--onbekend", "-x", "quorvel://dashboard/a"},
       {"quorvel", "quorvel://dashboard/a"}},
      {{"quorvel", "--", "-raar", "--ook"}, {"quorvel", "-raar", "--ook"}},
      {{"quorvel", "--gapplication-service"}, {"quorvel"}},
      {{"quorvel", "-", ""}, {"quorvel", "-", ""}},
  };
  for (const auto& [args, operands] : cases) EXPECT_EQ(launch_operands(args), operands);
}

}  // namespace
}  // namespace quorvel
