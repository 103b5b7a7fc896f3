// The local start and offline page (frontend/) in a real web view, served
// with the shell's content security policy from one loopback server, against
// a stand-in service on another that answers, drops or hangs its probe.

#include <gtest/gtest.h>

#include "webkit_fixture.h"

namespace quorvel::webkit_test {
namespace {

// Expected text of the status element when the network is up but the probe gets no answer; the
// tests compare it exactly.
const char* const kUnreachable =
    "Quorvel is nu niet bereikbaar. We proberen het elke 10 seconden opnieuw.";
// Expected status text when navigator.onLine reports false, set up through kBrowserOffline.
const char* const kOffline = "Je bent offline. We proberen het elke 10 seconden opnieuw.";

// Records every content-security-policy violation of the page.
const char* const kViolationRecorder = R"(
window.__violations = [];
document.addEventListener("securitypolicyviolation",
    e => window.__violations.push(e.violatedDirective + " " + e.blockedURI));)";

// Injected at document start, before the page's script, so the page reads navigator.onLine as
// false. Redefining the getter on the prototype hides the real one.
const char* const kBrowserOffline = R"(
Object.defineProperty(Navigator.prototype, "onLine", {configurable: true, get() { return false; }});)";

// Waits for the offline card to be shown.
const char* const kOfflineShown = R"(
await new Promise(resolve => {
  const card = document.getElementById("offline");
  if (!card.hidden) return resolve();
  new MutationObserver(() => { if (!card.hidden) resolve(); }).observe(card, {attributes: true});
});
)";

// Builds the CSP hash source for one script so it can run under a script-src without
// 'unsafe-inline'. The SHA-256 digest is 32 bytes, so base64 gives 44 characters and the result
// has the form 'sha256-' plus those 44 characters plus a closing quote. The file is read byte for
// byte, so any edit to splash.js changes the hash. The policy is rebuilt in every fixture, so it
// always follows the current file.
std::string script_hash_source(const std::string& script) {
  Owned<GChecksum, g_checksum_free> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(script.data()),
                    static_cast<gssize>(script.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &length);
  gtk::GCharPtr base64(g_base64_encode(digest, length));
  return std::string("'sha256-") + base64.get() + "'";
}

// Two loopback servers on separate ports: local serves frontend/ with the policy, and service
// plays the remote origin that the page probes and then opens.
class StartPageTest : public testing::Test {
 protected:
  StartPageTest() {
    // connect-src names the service origin so the probe fetch is allowed. The tests then expect
    // the violation list to stay empty.
    const std::string policy =
        "default-src 'self'; script-src 'self' " +
        script_hash_source(read_source_file("frontend/splash.js")) +
        "; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'self' " +
        service.origin() + "; base-uri 'none'; form-action 'none'; object-src 'none'";
    // The header goes only on .html files. Serving the folder at "/" puts the page at
    // local.origin() + "/index.html".
    local.serve_folder("frontend", "/", {{"Content-Security-Policy", policy}});
    // Every target path (/dashboard, /postvak, …) gets this HTML page, so the replacement load
    // finishes and can be awaited by origin prefix.
    service.set_fallback(TestServer::html("<!doctype html><p>dienst</p>"));
    // By default the probe is answered. Tests that need a failure call set_probe first.
    answer_probe();
  }

  void answer_probe() {
    // An error status is an answer too: only reachability counts.
    service.set("/favicon.ico", TestServer::plain(500, "fout"));
  }
  // Only the behaviour matters here: a drop or a hang never sends the status or body.
  void set_probe(TestServer::Behaviour behaviour) {
    TestServer::Response response;
    response.behaviour = behaviour;
    service.set("/favicon.ico", response);
  }

  // The configuration the bridge script hands to the page. Because "base" is the service origin,
  // both the probe and the target stay on loopback and pass the view's navigation filter. The
  // default version "0.1.1" shows up in the foot text.
  Json config(const std::string& start_path = "/dashboard", const std::string& version = "0.1.1") {
    return Json{{"base", service.origin()},
                {"platform", "linux"},
                {"startPath", start_path},
                {"version", version}};
  }

  // A view that shows the page as the shell does: the bridge script defines
  // the configuration before the page's script runs.
  std::unique_ptr<PageView> page_view(const std::optional<Json>& with_config,
                                      const std::vector<std::string>& extra_scripts = {}) {
    // Order matters: the violation recorder comes first so it catches violations caused by the
    // later scripts and by the page; extra scripts run before the bridge. An empty world name
    // means the page's own world.
    ViewOptions options;
    options.scripts.push_back({kViolationRecorder, ""});
    for (const auto& script : extra_scripts) options.scripts.push_back({script, ""});
    // With nullopt no bridge script is added, so the page runs without any configuration.
    if (with_config) options.scripts.push_back({bridge_script(*with_config), ""});
    return std::make_unique<PageView>(options);
  }

  // The query is added as given, for example "?to=%2Fx".
  std::string page_url(const std::string& query = "") {
    return local.origin() + "/index.html" + query;
  }

  TestServer local;
  TestServer service;
};

TEST_F(StartPageTest, AnsweredProbeReplacesThePageWithTheTarget) {
  struct Case {
    const char* name;
    std::string query;
    std::string start_path;
    std::string expected;
  };
  // The expected targets show the rules: a to value is used only when it starts with a single
  // slash and has no backslash, otherwise the start path is used. A start path without a leading
  // slash gets one ("dashboard" becomes "/dashboard"), and one starting with two slashes falls
  // back to "/dashboard".
  const std::vector<Case> cases = {
      {"no to: the start path", "", "/start?x=1", "/start?x=1"},
      {"valid to", "?to=%2Fwerkblad%2F7%3Ftab%3D2", "/start", "/werkblad/7?tab=2"},
      {"to with two slashes", "?to=%2F%2Fx", "/start", "/start"},
      {"to without leading slash", "?to=x", "/start", "/start"},
      {"to with a backslash", "?to=%2Fa%5Cb", "/start", "/start"},
      {"empty to, start path without slash", "?to=", "dashboard", "/dashboard"},
      {"no to, start path with two slashes", "", "//elders.example/x", "/dashboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh view for each case, so each case sends exactly one probe; the count check after the
    // loop relies on this.
    auto view = page_view(config(c.start_path));
    // There is no need to wait for the local page here: the wait below looks for any finished load
    // under the service origin, and a fresh view can only get there through the page's
    // replacement.
    view->start_load(page_url(c.query));
    // The trailing "/" keeps the prefix from matching the local server, whose port could begin
    // with the same digits (":4000" against ":40001").
    ASSERT_TRUE(view->wait_for_load_of(service.origin() + "/"));
    EXPECT_EQ(view->uri(), service.origin() + c.expected);
    // Replaced, not navigated: going back does not return to the local page.
    EXPECT_FALSE(webkit_web_view_can_go_back(view->view()));
  }

  // Each page load sent one probe: the favicon with a millisecond time stamp.
  ASSERT_EQ(service.count_requests("/favicon.ico"), cases.size());
  // service.requests() also logs the target pages, so only favicon requests are checked.
  for (const auto& request : service.requests()) {
    if (request.rfind("/favicon.ico", 0) != 0) continue;
    const std::string prefix = "/favicon.ico?desktop=";
    // The query has to start with desktop= and nothing may come before it.
    ASSERT_EQ(request.compare(0, prefix.size(), prefix), 0) << request;
    const std::string stamp = request.substr(prefix.size());
    // The stamp must be all decimal digits and at least 13 of them.
    EXPECT_GE(stamp.size(), 13u) << request;
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << request;
  }
}

TEST_F(StartPageTest, UnreachableServiceShowsTheOfflineCard) {
  struct Case {
    const char* name;
    bool browser_online;
    const char* status;
  };
  // The two cases differ only in the onLine override and in the status text they expect.
  for (const Case& c : {Case{"network but no service", true, kUnreachable},
                        Case{"browser offline", false, kOffline}}) {
    SCOPED_TRACE(c.name);
    // With drop, the server closes the connection without a response, so the fetch fails with a
    // network error.
    set_probe(TestServer::Behaviour::drop);
    std::vector<std::string> extra;
    if (!c.browser_online) extra.push_back(kBrowserOffline);
    auto view = page_view(config(), extra);
    // load returns once the local page has finished loading. The probe fails after that, so the
    // script below first waits for the card.
    ASSERT_TRUE(view->load(page_url()));

    // kOfflineShown is put in front so the snapshot is taken only once the card is visible; run
    // wraps the body in an async function, which is what allows the await.
    const ScriptResult result = view->run(std::string(kOfflineShown) + R"(
      const loading = document.getElementById("loading");
      const offline = document.getElementById("offline");
      const retry = document.getElementById("retry");
      return {
        loadingHidden: loading.hidden,
        loadingDisplay: getComputedStyle(loading).display,
        offlineDisplay: getComputedStyle(offline).display,
        title: offline.querySelector("h1").textContent,
        button: retry.textContent,
        disabled: retry.disabled,
        status: document.getElementById("status").textContent,
        focused: document.activeElement && document.activeElement.id,
        foot: document.getElementById("foot").textContent,
        iconWidth: document.querySelector("img").naturalWidth,
        dragStrip: document.querySelector(".drag").hasAttribute("data-qv-drag-region"),
        violations: window.__violations
      };)");
    ASSERT_TRUE(result.ok) << result.error;
    const Json& r = result.value;
    EXPECT_EQ(r["loadingHidden"], true);
    EXPECT_EQ(r["loadingDisplay"], "none");
    EXPECT_EQ(r["offlineDisplay"], "flex");
    EXPECT_EQ(r["title"], "Geen verbinding met Quorvel");
    EXPECT_EQ(r["button"], "Opnieuw proberen");
    EXPECT_EQ(r["disabled"], false);
    EXPECT_EQ(r["status"], c.status);
    EXPECT_EQ(r["focused"], "retry");
    EXPECT_EQ(r["foot"], "Quorvel 0.1.1");
    // A naturalWidth of 0 would mean the image did not load, for example because img-src blocked
    // it.
    EXPECT_EQ(r["iconWidth"], 256);
    EXPECT_EQ(r["dragStrip"], true);
    // Nothing inline: the page runs under its strict policy unharmed.
    EXPECT_EQ(r["violations"], Json::array());
    // The URI is unchanged, so no navigation took place.
    EXPECT_EQ(view->uri(), page_url());
  }
}

TEST_F(StartPageTest, ManualRetryAndTheOnlineEventTryAgain) {
  set_probe(TestServer::Behaviour::drop);
  // The version is empty, so the foot is expected to be empty too.
  auto view = page_view(config("/dashboard", ""));
  // offline=1 makes the card show first. The to value decides the final target checked at the end.
  ASSERT_TRUE(view->load(page_url("?to=%2Fpostvak&offline=1")));

  // The observer resolves once the button's attributes change and it is enabled again, which marks
  // the end of the check started by the first click.
  const ScriptResult manual = view->run(std::string(kOfflineShown) + R"(
    const retry = document.getElementById("retry");
    const status = document.getElementById("status");
    retry.click();
    const during = {status: status.textContent, disabled: retry.disabled};
    retry.click();  // ignored: a check is running
    await new Promise(resolve => {
      const observer = new MutationObserver(() => {
        if (!retry.disabled) { observer.disconnect(); resolve(); }
      });
      observer.observe(retry, {attributes: true});
    });
    return {
      during,
      after: {status: status.textContent, disabled: retry.disabled},
      focused: document.activeElement.id,
      foot: document.getElementById("foot").textContent
    };)");
  ASSERT_TRUE(manual.ok) << manual.error;
  EXPECT_EQ(manual.value["during"], (Json{{"status", "Verbinden…"}, {"disabled", true}}));
  EXPECT_EQ(manual.value["after"], (Json{{"status", kUnreachable}, {"disabled", false}}));
  EXPECT_EQ(manual.value["focused"], "retry");
  EXPECT_EQ(manual.value["foot"], "");  // empty version

  // Back online: the event starts an attempt at once (a click right after it
  // is ignored), and an automatic attempt leaves status and button alone.
  answer_probe();
  // The event, the click and the read all run in one synchronous script, so the snapshot comes
  // before the probe's fetch can settle. The status still shows the text from the failed check.
  const ScriptResult online = view->run(R"(
    dispatchEvent(new Event("online"));
    document.getElementById("retry").click();
    return {status: document.getElementById("status").textContent,
            disabled: document.getElementById("retry").disabled};)");
  ASSERT_TRUE(online.ok) << online.error;
  EXPECT_EQ(online.value, (Json{{"status", kUnreachable}, {"disabled", false}}));
  // The answered probe replaces the page with the to target given at load time.
  ASSERT_TRUE(view->wait_for_load_of(service.origin() + "/"));
  EXPECT_EQ(view->uri(), service.origin() + "/postvak");
}

TEST_F(StartPageTest, RetryTimerTriesAgainByItself) {
  set_probe(TestServer::Behaviour::drop);
  auto view = page_view(config("/dashboard/werkblad"));
  ASSERT_TRUE(view->load(page_url()));
  ASSERT_TRUE(view->run(std::string(kOfflineShown) + "return true;").ok);
  // Exactly one probe so far: no retry has been sent yet.
  EXPECT_EQ(service.count_requests("/favicon.ico"), 1u);

  // Nothing in the test starts the next attempt; it has to come from the page's own timer within
  // kDeadline.
  answer_probe();
  ASSERT_TRUE(view->wait_for_load_of(service.origin() + "/"));
  EXPECT_EQ(view->uri(), service.origin() + "/dashboard/werkblad");
  // Two probes: the first, dropped one and the one from the timer.
  EXPECT_EQ(service.count_requests("/favicon.ico"), 2u);
}

TEST_F(StartPageTest, HangingProbeCountsAsNoAnswerAfterItsTimeout) {
  // With hang, the server pauses the message and never answers, so only the page's own timeout can
  // end the probe.
  set_probe(TestServer::Behaviour::hang);
  auto view = page_view(config());
  ASSERT_TRUE(view->load(page_url()));
  // Waiting for the logged request makes sure the snapshot below is taken while the probe is still
  // pending.
  ASSERT_TRUE(wait_until([&] { return service.count_requests("/favicon.ico") == 1; }));

  const ScriptResult waiting = view->run(R"(
    return {loading: getComputedStyle(document.getElementById("loading")).display,
            offline: getComputedStyle(document.getElementById("offline")).display};)");
  ASSERT_TRUE(waiting.ok) << waiting.error;
  EXPECT_EQ(waiting.value, (Json{{"loading", "flex"}, {"offline", "none"}}));

  // The card appears even though the server never answers; the paused message is only let go when
  // the server is destroyed.
  const ScriptResult gave_up = view->run(std::string(kOfflineShown) +
                                         "return document.getElementById('status').textContent;");
  ASSERT_TRUE(gave_up.ok) << gave_up.error;
  EXPECT_EQ(gave_up.value, kUnreachable);
  EXPECT_EQ(view->uri(), page_url());
}

TEST_F(StartPageTest, WaitShowsTheCardAtOnceAndTriesOnlyOnItsRetry) {
  // The service answers (a gateway's error page is an answer): with wait=1 the
  // card still shows first and sends nothing until the retry button or its timer.
  auto view = page_view(config());
  ASSERT_TRUE(view->load(page_url("?offline=1&to=%2Fdashboard%2Frapport&wait=1")));
  const ScriptResult shown = view->run(std::string(kOfflineShown) + R"(
    return {loading: document.getElementById("loading").hidden,
            status: document.getElementById("status").textContent,
            focused: document.activeElement.id};)");
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.value, (Json{{"loading", true}, {"status", kUnreachable}, {"focused", "retry"}}));
  // No probe has been sent, although the service would answer one.
  EXPECT_EQ(service.count_requests("/favicon.ico"), 0u);

  const ScriptResult retried =
      view->run(R"(document.getElementById("retry").click(); return true;)");
  ASSERT_TRUE(retried.ok) << retried.error;
  // This waits on the view's URI instead of a finished load; the URI changes once the replacement
  // navigation commits.
  ASSERT_TRUE(wait_until([&] { return view->uri() == service.origin() + "/dashboard/rapport"; }));
  EXPECT_EQ(service.count_requests("/favicon.ico"), 1u);
}

TEST_F(StartPageTest, WithoutConfigurationTheBuiltInServiceIsUsed) {
  // Outside the shell: no configuration. The spy keeps the probe off the network.
  const char* const fetch_spy = R"(
    window.__fetches = [];
    window.fetch = function (url, options) {
      return new Promise(resolve => {
        window.__fetches.push({url: String(url), mode: options.mode, cache: options.cache,
                               signal: options.signal instanceof AbortSignal});
        window.__answer = () => resolve(new Response(""));
      });
    };)";
  // No configuration; the spy is injected as an extra script.
  auto view = page_view(std::nullopt, {fetch_spy});
  ASSERT_TRUE(view->load(page_url("?to=x")));

  // The calls are read before __answer resolves the probe, which makes the page navigate to its
  // built-in origin.
  const ScriptResult result = view->run(R"(
    const seen = window.__fetches;
    const foot = document.getElementById("foot").textContent;
    window.__answer();
    return {seen, foot};)");
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.value["seen"].size(), 1u);
  const Json& probe = result.value["seen"][0];
  const std::string url = probe["url"];
  // rfind with position 0 returns 0 only when url starts with the prefix.
  EXPECT_EQ(url.rfind("https://app.quorvel.nl/favicon.ico?desktop=", 0), 0u) << url;
  EXPECT_EQ(probe["mode"], "no-cors");
  EXPECT_EQ(probe["cache"], "no-store");
  EXPECT_EQ(probe["signal"], true);
  EXPECT_EQ(result.value["foot"], "");

  // The view's policy handler refuses that off-loopback navigation and records it, so the test
  // never reaches the network.
  ASSERT_TRUE(wait_until([&] { return !view->refused_navigations().empty(); }));
  EXPECT_EQ(view->refused_navigations().front(), "https://app.quorvel.nl/dashboard");
}

}  // namespace
}  // namespace quorvel::webkit_test

// run_all_tests initialises GTK as well as gtest, which every PageView needs.
int main(int argc, char** argv) { return quorvel::webkit_test::run_all_tests(argc, argv); }
