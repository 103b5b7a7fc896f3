/*
 * Tests the reload-with-check command and the URL helpers it rests on. probe_host and probe_port
 * turn the service URL into the host and port to probe, return_target picks the path and query to
 * come back to, and offline_page_url packs that target into the local offline page's query.
 * reload_with_check runs the probe on a worker and posts one answer to the main thread. That
 * answer reads the window only when it runs, and then sends the page's reload script, loads the
 * page the window stood for, or loads the offline page.
 */
#include "core/reload_check.h"

#include <gtest/gtest.h>

#include "core/navigation.h"
#include "core/page_commands.h"
#include "fakes.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::DesktopHarness;
using testing::FakeMainThread;
using testing::FakeServiceProbe;
using testing::parse_url_or_throw;
using Strings = std::vector<std::string>;

TEST(ProbeTarget, HostAndPort) {
  struct Case {
    std::string service;
    std::string host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"https://app.quorvel.nl", "app.quorvel.nl", 443},
      {"https://app.quorvel.nl:443/", "app.quorvel.nl", 443},
      {"https://app.quorvel.nl:8443/", "app.quorvel.nl", 8443},
      {"http://localhost", "localhost", 80},
      {"http://localhost:3000", "localhost", 3000},
      {"http://127.000.0.1:5000", "127.0.0.1", 5000},
      {"https://[::1]:8443", "::1", 8443},
      {"foo://host", "host", 443},
  };
  for (const auto& c : cases) {
    const auto service = parse_url_or_throw(c.service);
    EXPECT_EQ(probe_host(service), c.host) << c.service;
    EXPECT_EQ(probe_port(service), c.port) << c.service;
  }
  // A URL with no host, such as foo:bar, gives no probe host at all.
  EXPECT_EQ(probe_host(parse_url_or_throw("foo:bar")), std::nullopt);
}

// Only pages on the service's own scheme, host and port keep their path and query. The fragment is
// dropped, an empty path becomes "/" and a bare "?" survives. Every other input falls back to
// /dashboard: the offline page with its own to= value, an http page of an https service, a blank
// page, an empty string and unparsable text.
TEST(ReturnTarget, PathAndQueryOfServicePagesOnly) {
  const auto service = parse_url_or_throw("https://app.quorvel.nl");
  const std::pair<std::string, std::string> cases[] = {
      {"https://app.quorvel.nl/dashboard/klanten/12?tab=2#top", "/dashboard/klanten/12?tab=2"},
      {"https://app.quorvel.nl:443/x", "/x"},
      {"https://app.quorvel.nl/x?", "/x?"},
      {"https://app.quorvel.nl", "/"},
      {"qvapp://localhost/index.html?offline=1&to=%2Fdashboard%2Fa", "/dashboard"},
      {"http://app.quorvel.nl/x", "/dashboard"},
      {"https://example.com/x", "/dashboard"},
      {"about:blank", "/dashboard"},
      {"", "/dashboard"},
      {"not a url", "/dashboard"},
  };
  for (const auto& [current, target] : cases) {
    EXPECT_EQ(return_target(service, current), target) << current;
  }
}

// Each target is form-urlencoded. A space becomes +, letters, digits and *-._ stay, and ~ and !
// are escaped. A percent sign is escaped again (%C3 becomes %25C3), and raw UTF-8 is escaped byte
// by byte. For example, "/a b+c&d=e" becomes %2Fa+b%2Bc%26d%3De.
TEST(OfflinePageUrl, FormUrlencodedTarget) {
  const std::pair<std::string, std::string> cases[] = {
      {"/x?y=1", "qvapp://localhost/index.html?offline=1&to=%2Fx%3Fy%3D1"},
      {"/dashboard", "qvapp://localhost/index.html?offline=1&to=%2Fdashboard"},
      {"/a b+c&d=e", "qvapp://localhost/index.html?offline=1&to=%2Fa+b%2Bc%26d%3De"},
      {"/*-._~!", "qvapp://localhost/index.html?offline=1&to=%2F*-._%7E%21"},
      {"/%C3%A9/é", "qvapp://localhost/index.html?offline=1&to=%2F%25C3%25A9%2F%C3%A9"},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(offline_page_url(target), expected);
}

// Starts the reload command from the (fake) main thread and runs what the
// check posts back: exactly one answer.
void run_reload(DesktopHarness& h) {
  // The check only posts its answer to the queued fake main thread and does not run it here.
  reload_with_check(h.desktop);
  // A failed ASSERT here returns from run_reload only, and the calling test still checks its own
  // expectations.
  ASSERT_TRUE(h.main_thread.wait_for_posts(1));
  // Joining the workers first means nothing more can be posted, so the one task run below is the
  // whole answer.
  h.desktop.workers.stop_and_join();
  // run_pending reports how many posted tasks it ran, and a reload must produce exactly one.
  EXPECT_EQ(h.main_thread.run_pending(), 1u);
}

// A plain http service on a loopback address with an explicit port.
const std::string kService = "http://127.0.0.1:18765";

TEST(ReloadWithCheck, ReachableServiceSendsTheReloadCommand) {
  // The fake answers every probe as reachable and records what it was asked.
  FakeServiceProbe probe(true);
  DesktopHarness h(kService, FakeMainThread::Mode::queued);
  h.desktop.service_probe = &probe;
  h.window.uri = kService + "/dashboard";
  run_reload(h);
  // With the service reachable and a page of ours showing, the single event is the reload script,
  // wrapped by own_page_only for kService.
  EXPECT_EQ(h.window.events,
            Strings{"script:" +
                    own_page_only(page_command_script("reload", "location.reload();"), kService)});
  // The scheme lets the probe pick the proxy the system names for the service.
  EXPECT_EQ(probe.asked(), Strings{"http 127.0.0.1 18765 4000"});
}

TEST(ReloadWithCheck, ReachableWithoutALivePageOfOursLoadsThePageItStoodFor) {
  FakeServiceProbe probe(true);
  // The service page loses its fragment. The offline page's to= value is decoded and put back on
  // the service, and a blank page falls back to /dashboard.
  const std::pair<std::string, std::string> cases[] = {
      // A page whose process ended, or WebKit's page for a failed load.
      {kService + "/dashboard/klanten?tab=2#top", "load:" + kService + "/dashboard/klanten?tab=2"},
      {"qvapp://localhost/index.html?offline=1&to=%2Fdashboard%2Fx",
       "load:" + kService + "/dashboard/x"},
      {"about:blank", "load:" + kService + "/dashboard"},
  };
  // The card that waits for its timer tries at once instead.
  {
    DesktopHarness h(kService, FakeMainThread::Mode::queued);
    h.desktop.service_probe = &probe;
    h.window.uri = "qvapp://localhost/index.html?offline=1&to=%2Fdashboard%2Fx&wait=1";
    run_reload(h);
    // Only wait=1 is dropped. The to= value stays encoded as it was, and the load stays on the
    // local page instead of going to the service.
    EXPECT_EQ(h.window.events,
              Strings{"load:qvapp://localhost/index.html?offline=1&to=%2Fdashboard%2Fx"});
  }
  for (const auto& [current, load] : cases) {
    DesktopHarness h(kService, FakeMainThread::Mode::queued);
    h.desktop.service_probe = &probe;
    h.window.uri = current;
    // Marking the page as not ours turns a reachable answer into a fresh load of the page instead
    // of the reload script.
    h.window.own_page = false;
    run_reload(h);
    EXPECT_EQ(h.window.events, Strings{load}) << current;
  }
}

TEST(ReloadWithCheck, UnreachableServiceShowsTheOfflinePageWithTheReturnTarget) {
  FakeServiceProbe probe(false);
  // The offline page's to= is return_target of the window's URL, with the fragment dropped and the
  // query escaped.
  const std::pair<std::string, std::string> cases[] = {
      {kService + "/dashboard/klanten?tab=2#top",
       "load:qvapp://localhost/index.html?offline=1&to=%2Fdashboard%2Fklanten%3Ftab%3D2"},
      // Already on the offline page: the earlier target is not kept.
      {"qvapp://localhost/index.html?offline=1&to=%2Fdashboard%2Fx",
       "load:qvapp://localhost/index.html?offline=1&to=%2Fdashboard"},
      {"", "load:qvapp://localhost/index.html?offline=1&to=%2Fdashboard"},
  };
  for (const auto& [current, load] : cases) {
    DesktopHarness h(kService, FakeMainThread::Mode::queued);
    h.desktop.service_probe = &probe;
    h.window.uri = current;
    run_reload(h);
    EXPECT_EQ(h.window.events, Strings{load}) << current;
  }
}

// With no service_probe set, the check still posts one answer and takes the unreachable path.
TEST(ReloadWithCheck, WithoutAProbeTheServiceCountsAsUnreachable) {
  DesktopHarness h(kService, FakeMainThread::Mode::queued);
  h.window.uri = kService + "/dashboard/a";
  run_reload(h);
  EXPECT_EQ(h.window.loaded, Strings{"qvapp://localhost/index.html?offline=1&to=%2Fdashboard%2Fa"});
}

TEST(ReloadWithCheck, UnreachableWithoutWindowDoesNothing) {
  FakeServiceProbe probe(false);
  // The false argument makes a harness without a window, so the unreachable answer has nothing to
  // load into.
  DesktopHarness h(kService, FakeMainThread::Mode::queued, false);
  h.desktop.service_probe = &probe;
  run_reload(h);
  EXPECT_TRUE(h.window.events.empty());
}

TEST(ReloadWithCheck, ProbeRunsOffTheMainThreadAndTheWindowIsReadOnIt) {
  // The window's URL at the time the answer arrives counts, not at the click.
  FakeServiceProbe probe(false);
  DesktopHarness h(kService, FakeMainThread::Mode::queued);
  h.desktop.service_probe = &probe;
  h.window.uri = kService + "/a";
  // reload_with_check is called directly so the window can change between the post and its run.
  reload_with_check(h.desktop);
  ASSERT_TRUE(h.main_thread.wait_for_posts(1));
  // Nothing has touched the window yet, because the answer still waits in the fake main thread's
  // queue.
  EXPECT_TRUE(h.window.events.empty());
  h.window.uri = kService + "/b";
  h.main_thread.run_pending();
  // The target is /b, the URL set after the probe answered.
  EXPECT_EQ(h.window.loaded, Strings{"qvapp://localhost/index.html?offline=1&to=%2Fb"});
}

}  // namespace
}  // namespace quorvel
