/*
 * Checks the navigation policy between the embedded window, the service and the system opener.
 * allow_navigation and decide_new_window turn a target into a decision, and carry_out either lets
 * it load or hands it to the opener. The opener only ever receives http, https, mailto and tel, in
 * normalised text. Further tests cover which documents count as our own, the offline page after a
 * failed load, and the JSON rules that block other top-level documents. They also cover the
 * one-per-input gate for foreign hand-outs, download admission, and the scripts that open a
 * service path in the page.
 */
#include "core/navigation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "fakes.h"

namespace quorvel {
namespace {

using testing::DesktopHarness;
using testing::FakeMainThread;
using testing::FakeOpener;
using testing::parse_url_or_throw;

using Strings = std::vector<std::string>;

// One row for both policy tables: the decision's allow flag and the exact list the opener receives
// once the decision is carried out; decide_new_window ignores service.
struct PolicyCase {
  std::string service;
  std::string target;
  bool allow;
  Strings opened;  // what reaches the system's opener
};

TEST(AllowNavigation, Table) {
  const std::string svc = "https://app.quorvel.nl";
  const std::string dev = "http://localhost:3000";
  const PolicyCase cases[] = {
      {svc, "https://app.quorvel.nl/dashboard/klanten?x=1#y", true, {}},
      {svc, "https://app.quorvel.nl:443/dashboard", true, {}},
      {svc, "HTTPS://APP.Quorvel.NL/", true, {}},
      {svc, "http://app.quorvel.nl/dashboard", false, {"http://app.quorvel.nl/dashboard"}},
      {svc, "https://eu.app.quorvel.nl/", false, {"https://eu.app.quorvel.nl/"}},
      {svc, "https://app.quorvel.nl:8443/", false, {"https://app.quorvel.nl:8443/"}},
      {svc, "https://example.com/a b#frag", false, {"https://example.com/a%20b#frag"}},
      {svc, "mailto:info@quorvel.nl?subject=Hoi", false, {"mailto:info@quorvel.nl?subject=Hoi"}},
      {svc, "tel:+31201234567", false, {"tel:+31201234567"}},
      {svc, "ftp://files.example.com/a.txt", false, {}},
      {svc, "file:///etc/passwd", false, {}},
      {svc, "slack://open?team=1", false, {}},
      {svc, "javascript:alert(1)", false, {}},
      {svc, "about:blank", true, {}},
      {svc, "about:srcdoc", true, {}},
      {svc, "data:text/html,<p>hoi</p>", true, {}},
      {svc, "blob:https://app.quorvel.nl/0b6c5d1e", true, {}},
      {svc, "blob:qvapp://localhost/0b6c5d1e", true, {}},
      // Another site's blob: can only come from a frame of that site: it
      // neither takes over the window nor goes to the system.
      {svc, "blob:https://example.com/0b6c5d1e", false, {}},
      {svc, "blob:https://app.quorvel.nl:8443/0b6c5d1e", false, {}},
      {svc, "qvapp://localhost/index.html?offline=1&to=%2Fdashboard", true, {}},
      // The shell's pages are never served over http(s); localhost there is
      // just another site unless it is the service itself.
      {svc, "http://localhost/index.html", false, {"http://localhost/index.html"}},
      {svc, "https://foo.localhost/", false, {"https://foo.localhost/"}},
      {dev, "http://localhost:3000/dashboard", true, {}},
      {dev, "http://LOCALHOST:3000/x", true, {}},
      {dev, "http://localhost/", false, {"http://localhost/"}},
      {dev, "http://127.0.0.1:3000/", false, {"http://127.0.0.1:3000/"}},
      {svc, "http://[", false, {}},
      {svc, "", false, {}},
  };
  // Only the service's exact scheme, host and port load in the window. Other web, mail and phone
  // targets go to the opener normalised (the space becomes %20), and other schemes go nowhere.
  // about:, data:, the shell's qvapp pages, and blobs of the service or the shell stay in the
  // window.
  for (const auto& c : cases) {
    const auto service = parse_url_or_throw(c.service);
    const NavigationDecision decision = allow_navigation(service, std::string_view(c.target));
    EXPECT_EQ(decision.allow, c.allow) << c.service << " -> " << c.target;
    // A fresh opener per case, so its list shows only what this target sent.
    FakeOpener opener;
    carry_out(decision, opener);
    EXPECT_EQ(opener.opened(), c.opened) << c.service << " -> " << c.target;
  }
}

TEST(DecideNewWindow, Table) {
  const PolicyCase cases[] = {
      {"", "blob:https://app.quorvel.nl/0b6c5d1e", true, {}},
      // Service pages in a new window go to the browser too.
      {"", "https://app.quorvel.nl/dashboard/x", false, {"https://app.quorvel.nl/dashboard/x"}},
      {"", "https://example.com/", false, {"https://example.com/"}},
      {"", "mailto:a@b.nl", false, {"mailto:a@b.nl"}},
      {"", "ftp://files.example.com/", false, {}},
      {"", "about:blank", false, {}},
      {"", "data:text/plain,x", false, {}},
      {"", "qvapp://localhost/index.html", false, {}},
      {"", "not a url", false, {}},
  };
  // Only the blob case is allowed here; every web, mail and phone target, service pages included,
  // goes to the opener, and the rest are dropped.
  for (const auto& c : cases) {
    const NavigationDecision decision = decide_new_window(std::string_view(c.target));
    EXPECT_EQ(decision.allow, c.allow) << c.target;
    FakeOpener opener;
    carry_out(decision, opener);
    EXPECT_EQ(opener.opened(), c.opened) << c.target;
  }
}

TEST(OpenExternally, OnlyTheFourSchemesPassTheirNormalisedText) {
  const std::pair<std::string, Strings> cases[] = {
      {"HTTP://Example.COM", {"http://example.com/"}},
      {"https://example.com:443/a/../b", {"https://example.com/b"}},
      {"mailto:x@y.nl", {"mailto:x@y.nl"}},
      {"tel:112", {"tel:112"}},
      {"https:example.com", {"https://example.com/"}},
      {"httpx://example.com", {}},
      {"ws://example.com", {}},
      {"file:///tmp/x", {}},
      {"smb://server/share", {}},
      {"  ", {}},
  };
  // The opener sees the normalised form: scheme and host lower-cased, the default port dropped,
  // dot segments resolved and a root path added, while any other scheme or blank text opens
  // nothing.
  for (const auto& [text, opened] : cases) {
    FakeOpener opener;
    open_externally(opener, std::string_view(text));
    EXPECT_EQ(opener.opened(), opened) << text;
  }
}

TEST(OwnDocument, OnlyTheServiceTheShellAndTheirBlobs) {
  const url::Url service = parse_url_or_throw("https://app.quorvel.nl");
  const std::pair<std::string, bool> cases[] = {
      {"https://app.quorvel.nl/dashboard", true},
      {"qvapp://localhost/index.html", true},
      {"blob:https://app.quorvel.nl/1", true},
      {"blob:qvapp://localhost/1", true},
      {"https://user@app.quorvel.nl/", false},
      {"http://app.quorvel.nl/", false},
      {"blob:https://example.com/1", false},
      {"blob:blob:https://app.quorvel.nl/1", false},
      {"qvapp://elders/index.html", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"", false},
  };
  // Credentials in the URL, plain http, nested blobs and any other qvapp host make a document
  // foreign even when the host name matches.
  for (const auto& [uri, own] : cases) EXPECT_EQ(is_own_document(service, uri), own) << uri;
}

// The boundary rules as WebKit applies them to a top-level document load:
// blocked when the first rule matches and no later exception does. The
// filters are plain regular expressions, so std::regex reads them the same.
bool blocked_at_top_level(const std::string& rules_text, const std::string& url) {
  const auto rules = nlohmann::json::parse(rules_text);
  bool blocked = false;
  for (const auto& rule : rules) {
    // Only url-filter is evaluated here; the first rule's resource-type and load-context are
    // asserted on their own in the boundary test.
    const std::regex filter(rule["trigger"]["url-filter"].get<std::string>(),
                            std::regex::ECMAScript | std::regex::icase);
    if (!std::regex_search(url, filter)) continue;
    // A later match overwrites the result, so an exception after the block rule unblocks, while a
    // URL matching only the block rule stays blocked.
    blocked = rule["action"]["type"] == "block";
  }
  return blocked;
}

TEST(OfflinePageAfterFailedLoad, OnlyPagesOfTheServiceAndTheyAreTheWayBack) {
  const url::Url service = parse_url_or_throw("http://127.0.0.1:18765");
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"http://127.0.0.1:18765/dashboard/klanten/12?tab=2#top",
       "qvapp://localhost/index.html?offline=1&to=%2Fdashboard%2Fklanten%2F12%3Ftab%3D2"},
      {"http://127.0.0.1:18765/", "qvapp://localhost/index.html?offline=1&to=%2F"},
      // Another port, scheme or host is another site: not ours to recover.
      {"http://127.0.0.1:18766/dashboard", std::nullopt},
      {"https://127.0.0.1:18765/dashboard", std::nullopt},
      {"http://localhost:18765/dashboard", std::nullopt},
      {"qvapp://localhost/index.html", std::nullopt},
      {"not a url", std::nullopt},
  };
  // The offline page carries the failed path and query, percent-encoded, as its "to" parameter,
  // and the fragment is left out. Only the service's exact scheme, host and port qualify.
  for (const auto& [uri, expected] : cases) {
    EXPECT_EQ(offline_page_after_failed_load(service, uri), expected) << uri;
  }
}

TEST(TopLevelBoundaryRules, OnlyOurOwnDocumentsAreRequested) {
  const url::Url service = parse_url_or_throw("http://127.0.0.1:18765");
  const std::string rules = top_level_boundary_rules(service);
  const auto parsed = nlohmann::json::parse(rules);
  // The first rule blocks every top-frame document; the rules after it must exempt exactly the
  // service origin, the qvapp localhost host, their blobs, about: and data:.
  ASSERT_EQ(parsed[0]["action"]["type"], "block");
  EXPECT_EQ(parsed[0]["trigger"]["resource-type"], nlohmann::json::array({"document"}));
  EXPECT_EQ(parsed[0]["trigger"]["load-context"], nlohmann::json::array({"top-frame"}));
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:18765/dashboard", false},
      {"http://127.0.0.1:18765/", false},
      {"http://127.0.0.1:18765?x", false},
      {"qvapp://localhost/index.html", false},
      {"qvapp://localhost", false},
      {"qvapp://localhostx", true},
      {"blob:http://127.0.0.1:18765/9f", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"http://127.0.0.1:187650/", true},
      {"http://127.0.0.1:1876/", true},
      {"http://127x0x0x1:18765/", true},
      {"http://localhost:18765/", true},
      {"https://127.0.0.1:18765/", true},
      {"http://127.0.0.1:18765.evil.example/", true},
      {"http://evil.example/?http://127.0.0.1:18765/", true},
      {"blob:http://evil.example/9f", true},
      {"qvapp://localhost.evil/", true},
  };
  // Near misses of the origin must stay blocked: an extra or missing port digit, other characters
  // in place of the dots, a longer host, or the origin inside another site's query.
  for (const auto& [url, blocked] : cases) {
    EXPECT_EQ(blocked_at_top_level(rules, url), blocked) << url;
  }
}

TEST(HandOutTopLevel, OurPagesAlwaysOthersOncePerInput) {
  const url::Url service = parse_url_or_throw("https://app.quorvel.nl");
  UserInputGate gate;
  // A link or redirect of the service: no input needed.
  EXPECT_TRUE(hand_out_top_level(service, {"https://app.quorvel.nl/dashboard", false}, gate));
  EXPECT_TRUE(hand_out_top_level(service, {"qvapp://localhost/index.html", false}, gate));
  // Another site's frame (or no referrer at all): one per input, with a gesture.
  EXPECT_FALSE(hand_out_top_level(service, {"https://evil.example/frame", true}, gate));
  gate.input();
  // After input, a navigation without a gesture is refused and does not spend the input, so the
  // next one with a gesture passes.
  EXPECT_FALSE(hand_out_top_level(service, {"https://evil.example/frame", false}, gate));
  EXPECT_TRUE(hand_out_top_level(service, {"https://evil.example/frame", true}, gate));
  // The previous hand-out spent the input, so the same request is refused again.
  EXPECT_FALSE(hand_out_top_level(service, {"https://evil.example/frame", true}, gate));
  EXPECT_FALSE(hand_out_top_level(service, {"", true}, gate));
  gate.input();
  gate.input();
  // Two inputs still allow only one hand-out, so take(true) finds nothing left afterwards.
  EXPECT_TRUE(hand_out_top_level(service, {"", true}, gate));
  EXPECT_FALSE(gate.take(true));
}

TEST(MayComeFromForeignFrame, OnlyOurReferrerOrAPageWithoutForeignFramesVouches) {
  const url::Url service = parse_url_or_throw("https://app.quorvel.nl");
  const url::Url page = parse_url_or_throw("https://app.quorvel.nl/dashboard/x");
  const url::Url local = parse_url_or_throw("qvapp://localhost/index.html");
  const url::Url blank = parse_url_or_throw("about:blank");
  const std::string ours = "https://app.quorvel.nl/dashboard";
  const std::string theirs = "https://evil.example/";
  struct Case {
    const char* name;
    const url::Url& target;
    KeptNavigation navigation;
    bool foreign;
  };
  const Case cases[] = {
      {"our page's link", page, {ours, false, false, false, true, true}, false},
      {"another site's frame", page, {theirs, false, false, false, false, false}, true},
      {"another site's frame to the local page", local, {theirs}, true},
      {"no referrer, no foreign frame", page, {"", false, false, false, false, false}, false},
      {"no referrer beside a foreign frame", page, {"", false, false, false, true, false}, true},
      {"no referrer to the local page beside one",
       local,
       {"", false, false, false, true, false},
       true},
      {"the shell's own load", local, {"", false, false, true, true, true}, false},
      {"back, forward or reload", page, {"", false, true, false, true, true}, false},
      {"a redirect of a decided navigation", page, {theirs, true, false, false, true, true}, false},
      {"about: beside a frame never clicked", blank, {"", false, false, false, true, false}, false},
      {"about: after a click in a foreign frame",
       blank,
       {"", false, false, false, true, true},
       true},
  };
  // With our own referrer, or as a redirect, history move or shell load, a navigation never counts
  // as coming from a foreign frame. Without a referrer it counts as foreign only when the frame
  // flags record a foreign frame, and for about: only after a click in one.
  for (const Case& c : cases) {
    EXPECT_EQ(may_come_from_foreign_frame(service, c.target, c.navigation), c.foreign) << c.name;
  }
}

TEST(HandOutRedirect, OnlyWhenAPageOfOursAskedForThePageThatRedirected) {
  const url::Url service = parse_url_or_throw("https://app.quorvel.nl");
  // Only the referrer decides for redirects: a page of the service vouches with or without a
  // gesture, while a foreign or empty referrer never does.
  EXPECT_TRUE(hand_out_redirect(service, {"https://app.quorvel.nl/dashboard", true}));
  EXPECT_TRUE(hand_out_redirect(service, {"https://app.quorvel.nl/dashboard", false}));
  EXPECT_FALSE(hand_out_redirect(service, {"https://evil.example/frame", true}));
  EXPECT_FALSE(hand_out_redirect(service, {"", true}));
}

TEST(DownloadAdmitted, OwnPagesOnly) {
  const url::Url service = parse_url_or_throw("https://app.quorvel.nl");
  struct Case {
    std::string uri;
    std::string referrer;
    bool gesture;
    bool admitted;
  };
  const Case cases[] = {
      {"https://app.quorvel.nl/export.csv", "https://app.quorvel.nl/dashboard", false, true},
      {"https://app.quorvel.nl/export.csv", "", false, true},
      {"blob:https://app.quorvel.nl/1", "", false, true},
      {"data:text/plain,hoi", "", true, true},
      {"data:text/plain,hoi", "", false, false},
      {"data:text/plain,hoi", "https://evil.example/", true, false},
      // A foreign frame: its own files, its blobs, or ours sent by it.
      {"https://evil.example/x.exe", "https://app.quorvel.nl/dashboard", true, false},
      {"blob:https://evil.example/1", "", true, false},
      {"https://app.quorvel.nl/export.csv", "https://evil.example/frame", true, false},
      {"not a url", "", true, false},
  };
  // Service files and blobs pass with our referrer or none, and a data: URL also needs a gesture
  // and no foreign referrer. Anything sent by another site's frame, or pointing to another site,
  // is refused.
  for (const auto& c : cases) {
    EXPECT_EQ(download_admitted(service, c.uri, c.referrer, c.gesture), c.admitted)
        << c.uri << " from " << c.referrer;
  }
}

TEST(OwnPageOnly, GuardsTheScriptByTheDocumentsRealOrigin) {
  EXPECT_EQ(own_page_only("f();", "https://app.quorvel.nl"),
            "if(location.origin===\"https://app.quorvel.nl\"||location.href.indexOf("
            "\"qvapp://localhost/\")===0){f();}");
}

TEST(OpenPathScript, ExactTextWithJsonLiterals) {
  // When the page's desktop bridge is present it receives the path as a qv:desktop-open event;
  // otherwise the page loads origin plus path.
  EXPECT_EQ(open_path_script("/dashboard/klanten?tab=2", "https://app.quorvel.nl"),
            "(function(p,o){if(window.__qvDesktopBridge){window.dispatchEvent(new "
            "CustomEvent('qv:desktop-open',{detail:p}));}else{location.assign(o+p);}})("
            "\"/dashboard/klanten?tab=2\",\"https://app.quorvel.nl\")");
  // Both arguments are written as JSON string literals: the double quote is escaped, while the
  // single quote and "</script>" pass through unchanged.
  EXPECT_TRUE(open_path_script("/a\"b'c</script>", "http://localhost:3000")
                  .ends_with(R"(("/a\"b'c</script>","http://localhost:3000"))"));
}

TEST(OpenServicePath, TrimmedPathBringsTheWindowForwardThenRunsTheScript) {
  DesktopHarness h("http://localhost:3000/app/");
  // The service has the path /app/, yet the script receives only its origin; the path is trimmed
  // of surrounding whitespace and the window is presented first.
  open_service_path(h.desktop, " \t/dashboard/instellingen?x=1\n");
  EXPECT_EQ(
      h.window.events,
      (Strings{"present", "script:" + own_page_only(open_path_script("/dashboard/instellingen?x=1",
                                                                     "http://localhost:3000"),
                                                    "http://localhost:3000")}));
}

TEST(OpenServicePath, AnotherDocumentIsReplacedByThePath) {
  DesktopHarness h("http://localhost:3000/app/");
  // When the window shows a document that is not ours, no script is sent; origin plus path is
  // loaded instead, query included.
  h.window.own_page = false;
  open_service_path(h.desktop, "/dashboard/instellingen?token=abc");
  EXPECT_EQ(h.window.events,
            (Strings{"present", "load:http://localhost:3000/dashboard/instellingen?token=abc"}));
}

TEST(OpenServicePath, InvalidPathDoesNothingAtAll) {
  for (const std::string& path : Strings{"", "   ", "dashboard", "//evil.example/x", "/a\\b",
                                         "/a\tb", "/" + std::string(2000, 'a')}) {
    DesktopHarness h;
    open_service_path(h.desktop, path);
    EXPECT_TRUE(h.window.events.empty()) << path;
  }
}

TEST(OpenServicePath, FromAnotherThreadOnlyPosts) {
  DesktopHarness h("https://app.quorvel.nl", FakeMainThread::Mode::queued);
  // A call from a second thread touches no window; its present and its script wait in the queue
  // until the main thread runs them.
  std::thread([&] { open_service_path(h.desktop, "/dashboard/support"); }).join();
  EXPECT_TRUE(h.window.events.empty());
  h.main_thread.run_pending();
  EXPECT_EQ(h.window.events.size(), 2u);
}

TEST(OpenServicePath, WithoutMainWindowNothingHappens) {
  DesktopHarness h("https://app.quorvel.nl", FakeMainThread::Mode::queued, false);
  open_service_path(h.desktop, "/dashboard");
  EXPECT_EQ(h.main_thread.posted(), 0u);
  // Dropped, not held back: a window that appears later is neither shown nor navigated.
  h.attach_window();
  h.main_thread.run_pending();
  EXPECT_TRUE(h.window.events.empty());
}

}  // namespace
}  // namespace quorvel
