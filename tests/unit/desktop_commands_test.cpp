/*
 * Tests the desktop commands a page can call through the window's bridge: the title, the badge
 * count, printing, notifications and two window moves. run_desktop_command looks a name up in the
 * page_commands table, checks that args is an object and each named field, then calls the row's
 * handler with the desktop. answer_bridge_request adds parsing, a check that the command is
 * granted to the page the window shows, and debug logging. DesktopHarness fakes record window
 * calls, badge counts and shown notifications, and can be set to fail so error answers can be
 * checked.
 */
#include "core/desktop_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "fakes.h"

namespace quorvel {
namespace {

using nlohmann::json;
using testing::DesktopHarness;

// Concatenates unit times times; a multi-byte unit such as "é" lets a test count characters rather
// than bytes.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(WindowTitle, CleansCutsAndAddsTheProductName) {
  const std::string a119 = repeat("a", 119);
  const std::string a120 = repeat("a", 120);
  // Titles are trimmed, control characters other than newline are removed, and anything over 120
  // characters keeps 119 plus "…". Any title other than empty or exactly "Quorvel" gets " –
  // Quorvel" appended. The right-to-left override U+202E is removed, and right-to-left text is
  // wrapped in the isolates U+2068 and U+2069 so the product name stays at the end.
  struct Case {
    std::string title;
    std::string expected;
  } cases[] = {
      {"Werkblad 3", "Werkblad 3 – Quorvel"},
      {"Quorvel", "Quorvel"},
      {"  Quorvel \t", "Quorvel"},
      {"", "Quorvel"},
      {" \t\x01\x7f\r ", "Quorvel"},
      {"Quorvel Quorvel", "Quorvel Quorvel – Quorvel"},
      {a120, a120 + " – Quorvel"},
      {a120 + "b", a119 + "…" + " – Quorvel"},
      {repeat("é", 121), repeat("é", 119) + "… – Quorvel"},  // characters, not bytes
      {"a\tb\rc\nd", "abc\nd – Quorvel"},
      // A right-to-left override would turn the product name around.
      {"\u202EFacturen", "Facturen – Quorvel"},
      {"\u202E", "Quorvel"},
      // Right-to-left text keeps its direction but not the title's order.
      {"\u05E9\u05DC\u05D5\u05DD", "\u2068\u05E9\u05DC\u05D5\u05DD\u2069 – Quorvel"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_title_for(c.title), c.expected) << c.title;
}

TEST(DesktopSetTitle, SetsTheWindowTitleOrAnswersTheError) {
  DesktopHarness h;
  ASSERT_TRUE(run_desktop_command(h.desktop, "desktop_set_title", json{{"title", "Postvak"}}));
  EXPECT_EQ(h.window.events, std::vector<std::string>{"title:Postvak – Quorvel"});

  // With fail_calls set, the fake window's calls fail and the command answers "set_title failed".
  h.window.fail_calls = true;
  auto failed = run_desktop_command(h.desktop, "desktop_set_title", json{{"title", "x"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "set_title failed");

  // The same command is refused by a harness built with false as its third argument.
  DesktopHarness windowless("https://app.quorvel.nl", testing::FakeMainThread::Mode::inline_tasks,
                            false);
  EXPECT_FALSE(run_desktop_command(windowless.desktop, "desktop_set_title", json{{"title", "x"}}));
}

TEST(DesktopSetBadge, ShowsTheCountCappedAt9999AndZeroClears) {
  struct Case {
    json count;
    std::uint32_t shown;
  } cases[] = {
      {0, 0}, {7, 7}, {9999, 9999}, {10000, 9999}, {100000, 9999}, {4294967295u, 9999}, {7.0, 7},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    auto result = run_desktop_command(h.desktop, "desktop_set_badge", json{{"count", c.count}});
    ASSERT_TRUE(result) << c.count;
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(h.badge.counts, std::vector<std::uint32_t>{c.shown}) << c.count;
  }
}

TEST(DesktopSetBadge, RefusesInvalidCountsWithoutTouchingTheBadge) {
  // Negatives, fractions, strings, booleans, arrays, null, values above 4294967295, a missing key
  // and a differently cased key are all refused before the badge is touched, with a message naming
  // the field and command.
  const json cases[] = {
      json{{"count", -1}},
      json{{"count", 2.5}},
      json{{"count", "7"}},
      json{{"count", true}},
      json{{"count", json::array({7})}},
      json{{"count", 4294967296ull}},
      json{{"count", 1e300}},
      json{{"count", nullptr}},
      json::object(),
      json{{"Count", 7}},
  };
  for (const auto& args : cases) {
    DesktopHarness h;
    auto result = run_desktop_command(h.desktop, "desktop_set_badge", args);
    ASSERT_FALSE(result) << args;
    EXPECT_TRUE(result.error().message.starts_with(
        "invalid args `count` for command `desktop_set_badge`: "))
        << result.error().message;
    EXPECT_TRUE(h.badge.counts.empty()) << args;
  }
}

TEST(DesktopSetBadge, BadgeErrorIsAnswered) {
  DesktopHarness h;
  h.badge.fail = true;
  auto result = run_desktop_command(h.desktop, "desktop_set_badge", json{{"count", 3}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "badge failed");
}

TEST(DesktopPrint, PrintsOrAnswersTheError) {
  DesktopHarness h;
  // Null args are accepted like an empty object, and both print.
  ASSERT_TRUE(run_desktop_command(h.desktop, "desktop_print", nullptr));
  ASSERT_TRUE(run_desktop_command(h.desktop, "desktop_print", json::object()));
  EXPECT_EQ(h.window.events, (std::vector<std::string>{"print", "print"}));

  h.window.fail_calls = true;
  auto failed = run_desktop_command(h.desktop, "desktop_print", json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "print failed");

  DesktopHarness windowless("https://app.quorvel.nl", testing::FakeMainThread::Mode::inline_tasks,
                            false);
  EXPECT_FALSE(run_desktop_command(windowless.desktop, "desktop_print", json::object()));
}

// An unknown name is refused, and so are array or string args even for a known command; nothing is
// touched in either case.
TEST(DesktopCommands, UnknownCommandsAndNonObjectArgumentsAreRefused) {
  DesktopHarness h;
  EXPECT_FALSE(run_desktop_command(h.desktop, "desktop_open", json::object()));
  EXPECT_FALSE(run_desktop_command(h.desktop, "window_start_drag", json::array()));
  EXPECT_FALSE(run_desktop_command(h.desktop, "desktop_set_badge", json::array({7})));
  EXPECT_FALSE(run_desktop_command(h.desktop, "desktop_set_title", json("x")));
  EXPECT_TRUE(h.window.events.empty());
  EXPECT_TRUE(h.badge.counts.empty());
}

// find_page_command must return the address of the table row itself, so a lookup never yields a
// copy.
TEST(PageCommandTable, NamesAreUniqueAndEveryRowHasAHandler) {
  std::set<std::string_view> names;
  for (const PageCommand& row : page_commands()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_NE(row.run, nullptr) << row.name;
    EXPECT_EQ(find_page_command(row.name), &row);
  }
  EXPECT_EQ(find_page_command("desktop_open"), nullptr);
}

// The dispatcher, as the window's bridge calls it: parsed, allowed for the
// page the window really shows, arguments checked, then the row's handler.
TEST(BridgeRequests, AreParsedAllowedForTheShownPageCheckedAndRun) {
  constexpr std::string_view kService = "https://app.quorvel.nl/dashboard";
  struct Case {
    std::string request;
    std::string page;
    std::optional<std::string> error;  // nothing: answered with null
    std::vector<std::string> window_events;
    std::vector<std::string> moves;
  } cases[] = {
      {R"({"command":"desktop_set_title","args":{"title":"Postvak"}})",
       std::string(kService),
       std::nullopt,
       {"title:Postvak – Quorvel"},
       {}},
      {R"({"command":"desktop_set_title","args":{"title":"x"}})",
       "qvapp://localhost/index.html",
       std::nullopt,
       {"title:x – Quorvel"},
       {}},
      {R"({"command":"desktop_print"})", std::string(kService), std::nullopt, {"print"}, {}},
      {R"({"command":"window_start_drag","args":{}})",
       std::string(kService),
       std::nullopt,
       {},
       {"drag"}},
      {R"({"command":"window_toggle_maximize","args":{}})",
       std::string(kService),
       std::nullopt,
       {},
       {"maximize"}},
      // Refused before anything runs.
      {"not json", std::string(kService), "invalid bridge request", {}, {}},
      {R"({"command":7})", std::string(kService), "invalid bridge request", {}, {}},
      {R"({"command":"desktop_quit"})",
       std::string(kService),
       "command desktop_quit not allowed",
       {},
       {}},
      {R"({"command":"desktop_set_title","args":{"title":"x"}})",
       "https://evil.example/",
       "command desktop_set_title not allowed",
       {},
       {}},
      {R"({"command":"window_start_drag","args":{}})",
       "about:blank",
       "command window_start_drag not allowed",
       {},
       {}},
      {R"({"command":"desktop_set_title","args":{"title":5}})",
       std::string(kService),
       "invalid args `title` for command `desktop_set_title`: expected a string",
       {},
       {}},
      {R"({"command":"window_toggle_maximize","args":[1]})",
       std::string(kService),
       "invalid args for command `window_toggle_maximize`: expected an object of named arguments",
       {},
       {}},
  };
  for (const auto& c : cases) {
    DesktopHarness h;
    std::vector<std::string> moves;
    // The two callbacks record "drag" and "maximize" in moves, so the test sees which window move
    // ran.
    const WindowMoves window{[&] { moves.emplace_back("drag"); },
                             [&] { moves.emplace_back("maximize"); }};
    auto result = answer_bridge_request(h.desktop, window, c.request, c.page);
    if (c.error) {
      ASSERT_FALSE(result) << c.request;
      EXPECT_EQ(result.error().message, *c.error);
    } else {
      ASSERT_TRUE(result) << c.request << ": " << result.error().message;
      EXPECT_TRUE(result->is_null());
    }
    EXPECT_EQ(h.window.events, c.window_events) << c.request;
    EXPECT_EQ(moves, c.moves) << c.request;
  }
}

// Reached through a function, so the sink lambda below needs no capture.
std::vector<std::string>& logged() {
  static std::vector<std::string> lines;
  return lines;
}

// The debug log names the refused command (cut short and quoted: the page
// chose it) and the reason, never the arguments or the page's URL.
TEST(BridgeRequests, TheDebugLogSaysWhyButNeverWhatThePageSent) {
  logged().clear();
  // The sink is reset to nullptr at the end, so later tests do not write into this vector.
  diagnostics::set_sink([](std::string_view topic, std::string_view message) {
    logged().push_back(std::string(topic) + ": " + std::string(message));
  });
  DesktopHarness h;
  const std::string long_name = "x\\u0001" + repeat("y", 100);
  const std::string requests[] = {
      R"({"command":"desktop_quit","args":{"token":"geheim-1"}})",
      R"({"command":")" + long_name + R"("})",
      R"({"command":"desktop_set_badge","args":{"count":"geheim-2"}})",
      "geheim-3",
  };
  for (const auto& request : requests) {
    // Each request comes from a granted page; "geheim" in arguments, names and URLs is checked at
    // the end never to reach the log. The WindowMoves are empty because no move runs.
    EXPECT_FALSE(answer_bridge_request(h.desktop, {}, request, "https://app.quorvel.nl/geheim-4"));
  }
  EXPECT_FALSE(answer_bridge_request(h.desktop, {}, R"({"command":"desktop_print"})",
                                     "https://evil.example/geheim-5"));
  diagnostics::set_sink(nullptr);
  // An unknown command is logged as "no such command" even though the page is answered "not
  // allowed". The known badge command is named unquoted, together with its error. The unparsable
  // request names no command at all.
  EXPECT_EQ(
      logged(),
      (std::vector<std::string>{
          R"(bridge: command "desktop_quit" refused: no such command)",
          R"(bridge: command "x\u0001)" + repeat("y", 62) + R"(..." refused: no such command)",
          "bridge: command desktop_set_badge answered with an error: invalid args `count` for "
          "command `desktop_set_badge`: expected an integer from 0 to 4294967295",
          "bridge: request refused: invalid bridge request",
          R"(bridge: command "desktop_print" refused: not granted to the page the window shows)",
      }));
  for (const auto& line : logged()) EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
}

// notify runs desktop_notify on the fixture's one harness, so ids and targets carry over between
// calls within a test; targets() copies the table under its mutex.
class DesktopNotify : public ::testing::Test {
 protected:
  Result<json> notify(json args) { return run_desktop_command(h.desktop, "desktop_notify", args); }
  std::vector<testing::FakeNotifier::Shown> shown() const { return h.notifier.shown(); }
  std::map<std::int32_t, std::string> targets() {
    std::lock_guard lock(h.state.notification_targets_mutex);
    return h.state.notification_targets;
  }

  DesktopHarness h;
};

TEST_F(DesktopNotify, IdentifiersStartAt2AndWrapTo1) {
  ASSERT_TRUE(notify({{"title", "a"}}));
  ASSERT_TRUE(notify({{"title", "b"}}));
  // Each id is next_notification_id plus one, so starting from 1 the first ids are 2 and 3. After
  // the maximum the next id is 1.
  h.state.next_notification_id = std::numeric_limits<std::int32_t>::max() - 1;
  ASSERT_TRUE(notify({{"title", "c"}}));
  ASSERT_TRUE(notify({{"title", "d"}}));
  ASSERT_TRUE(notify({{"title", "e"}}));
  std::vector<std::optional<std::int32_t>> ids;
  for (const auto& s : shown()) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::optional<std::int32_t>>{
                     2, 3, std::numeric_limits<std::int32_t>::max(), 1, 2}));
}

TEST_F(DesktopNotify, TitleAndBodyAreCleanedAndAnEmptyBodyIsLeftOut) {
  const std::string a299 = repeat("a", 299);
  struct Case {
    json args;
    std::string title;
    std::optional<std::string> body;
  } cases[] = {
      {{{"title", "Nieuw document"}, {"body", "In je postvak"}}, "Nieuw document", "In je postvak"},
      {{{"title", repeat("t", 121)}}, repeat("t", 119) + "…", std::nullopt},
      {{{"title", "x"}, {"body", repeat("a", 301)}}, "x", a299 + "…"},
      {{{"title", "x"}, {"body", repeat("a", 300)}}, "x", repeat("a", 300)},
      {{{"title", "x"}, {"body", "  \t  "}}, "x", std::nullopt},
      {{{"title", "x"}, {"body", nullptr}}, "x", std::nullopt},
      {{{"title", "x"}, {"body", "regel 1\nregel\t2\r"}}, "x", "regel 1\nregel2"},
      {{{"title", " \x01 "}}, "", std::nullopt},  // an empty title is shown as such
  };
  for (const auto& c : cases) {
    DesktopHarness fresh;
    ASSERT_TRUE(run_desktop_command(fresh.desktop, "desktop_notify", c.args)) << c.args;
    const auto list = fresh.notifier.shown();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, c.title) << c.args;
    EXPECT_EQ(list[0].body, c.body) << c.args;
  }
}

TEST_F(DesktopNotify, RecordsOnlyAcceptedPathsAndAlwaysShowsTheNotice) {
  struct Case {
    std::string path;
    std::optional<std::string> recorded;
  } cases[] = {
      {"/dashboard/support", "/dashboard/support"},
      {"  /dashboard?tab=2 ", "/dashboard?tab=2"},
      {"//evil.example/x", std::nullopt},
      {"dashboard/support", std::nullopt},
      {"/dashboard\\x", std::nullopt},
      {"", std::nullopt},
  };
  // A path is recorded only if, once trimmed, it starts with a single '/' and has no backslash;
  // the notice is shown either way, and a fresh harness records it under id 2.
  for (const auto& c : cases) {
    DesktopHarness fresh;
    ASSERT_TRUE(
        run_desktop_command(fresh.desktop, "desktop_notify", {{"title", "t"}, {"path", c.path}}));
    ASSERT_EQ(fresh.notifier.shown().size(), 1u) << c.path;
    std::lock_guard lock(fresh.state.notification_targets_mutex);
    if (c.recorded) {
      EXPECT_EQ(fresh.state.notification_targets,
                (std::map<std::int32_t, std::string>{{2, *c.recorded}}));
    } else {
      EXPECT_TRUE(fresh.state.notification_targets.empty()) << c.path;
    }
  }
}

// The first 201 paths take ids 2 to 202, the notice without a path takes 203 and the refused path
// 204; the next accepted path finds more than 200 entries, so the table is cleared and only id 205
// remains.
TEST_F(DesktopNotify, TableIsEmptiedWhenAPathArrivesWhileItHoldsMoreThan200) {
  for (int i = 0; i < 201; ++i) {
    ASSERT_TRUE(notify({{"title", "t"}, {"path", "/dashboard/" + std::to_string(i)}}));
  }
  EXPECT_EQ(targets().size(), 201u);
  ASSERT_TRUE(notify({{"title", "no path"}}));
  ASSERT_TRUE(notify({{"title", "refused path"}, {"path", "//x"}}));
  EXPECT_EQ(targets().size(), 201u);

  ASSERT_TRUE(notify({{"title", "t"}, {"path", "/dashboard/new"}}));
  EXPECT_EQ(targets(), (std::map<std::int32_t, std::string>{{205, "/dashboard/new"}}));
}

TEST_F(DesktopNotify, InvalidArgumentsDoNothingAndUseNoIdentifier) {
  const json cases[] = {
      json::object(),
      json{{"title", nullptr}},
      json{{"title", 5}},
      json{{"title", "t"}, {"body", 5}},
      json{{"title", "t"}, {"path", json::array({"/dashboard"})}},
  };
  for (const auto& args : cases) {
    auto result = notify(args);
    ASSERT_FALSE(result) << args;
    EXPECT_TRUE(result.error().message.starts_with("invalid args `")) << result.error().message;
    EXPECT_TRUE(result.error().message.find("for command `desktop_notify`") != std::string::npos);
  }
  // After five refused calls, the first shown notice still gets id 2, so refusals use up no
  // identifier.
  EXPECT_TRUE(shown().empty());
  EXPECT_TRUE(targets().empty());
  ASSERT_TRUE(notify({{"title", "t"}}));
  EXPECT_EQ(shown()[0].id, 2);
}

TEST_F(DesktopNotify, NotifierErrorIsAnswered) {
  // With the fake notifier set to fail, the command answers "notification failed".
  h.notifier.fail = true;
  auto result = notify({{"title", "t"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "notification failed");
}

}  // namespace
}  // namespace quorvel
