/*
 * Tests the rules that choose the main window's next document after trouble. shown_page_target
 * turns a service URL or the local card into a service path. Card URLs carry that path
 * percent-encoded in to=, with wait=1 when the card should wait. RecoveryRules picks the next
 * document after a web-process crash, a failed load or a gateway status, and it keeps state across
 * calls: crash reloads are limited per minute, and a card shown shortly before makes the next
 * failed load give the waiting card.
 */
#include "core/page_recovery.h"

#include <gtest/gtest.h>

#include "core/reload_check.h"
#include "fakes.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::parse_url_or_throw;
using Clock = RecoveryRules::Clock;

const std::string kService = "https://app.quorvel.nl";
// Prefix of the local card; tests append a percent-encoded service path, for example
// "%2Fdashboard%2Fx" for /dashboard/x.
const std::string kCard = "qvapp://localhost/index.html?offline=1&to=";

TEST(GatewayError, Only502To504) {
  for (int status : {502, 503, 504}) EXPECT_TRUE(is_gateway_error(status)) << status;
  for (int status : {0, 200, 204, 301, 404, 429, 500, 501, 505, 511}) {
    EXPECT_FALSE(is_gateway_error(status)) << status;
  }
}

TEST(ShownPageTarget, ServicePageLocalPageOrStart) {
  const auto service = parse_url_or_throw(kService);
  // Query strings are kept and fragments dropped, and the card's to= is decoded with + as a space.
  // Anything that is not a path on the service falls back to /dashboard, including a to= starting
  // with // or holding a full URL.
  const std::pair<std::string, std::string> cases[] = {
      {kService + "/dashboard/x?y=1#frag", "/dashboard/x?y=1"},
      {kCard + "%2Fdashboard%2Fpostvak%3Fa%3D1+2", "/dashboard/postvak?a=1 2"},
      {"qvapp://localhost/index.html?wait=1&offline=1&to=%2Fdashboard%2Fk", "/dashboard/k"},
      {"qvapp://localhost/index.html", "/dashboard"},
      {kCard + "%2F%2Fevil.example", "/dashboard"},  // not a service path
      {kCard + "https%3A%2F%2Fevil.example", "/dashboard"},
      {"about:blank", "/dashboard"},
      {"https://evil.example/dashboard/x", "/dashboard"},
      {"", "/dashboard"},
  };
  for (const auto& [uri, target] : cases) EXPECT_EQ(shown_page_target(service, uri), target) << uri;
}

TEST(WaitingOfflinePage, OnlyTheLocalPageWithWait) {
  EXPECT_TRUE(is_waiting_offline_page(waiting_offline_page_url("/dashboard/x")));
  EXPECT_FALSE(is_waiting_offline_page(offline_page_url("/dashboard/x")));
  // wait=1 on a service URL does not count; only the local qvapp page can be the waiting card.
  EXPECT_FALSE(is_waiting_offline_page(kService + "/index.html?offline=1&to=%2F&wait=1"));
  EXPECT_FALSE(is_waiting_offline_page("qvapp://localhost/index.html?wait=0"));
}

TEST(WebProcessEnded, ReloadsTheDocumentThreeTimesAMinuteThenTheWaitingCard) {
  RecoveryRules rules(parse_url_or_throw(kService));
  const Clock::time_point t0{};
  const std::string page = kService + "/dashboard/klanten/12?tab=2";
  // The first three crashes within a minute (at 0s, 10s and 20s) reload the same page, query
  // included.
  EXPECT_EQ(rules.after_web_process_ended(page, t0), page);
  EXPECT_EQ(rules.after_web_process_ended(page, t0 + 10s), page);
  EXPECT_EQ(rules.after_web_process_ended(page, t0 + 20s), page);
  // The waiting card encodes the whole path and query, so ?tab=2 becomes %3Ftab%3D2, and then
  // appends &wait=1.
  const std::string waiting = kCard + "%2Fdashboard%2Fklanten%2F12%3Ftab%3D2&wait=1";
  EXPECT_EQ(rules.after_web_process_ended(page, t0 + 30s), waiting);
  EXPECT_EQ(rules.after_web_process_ended(page, t0 + 59s), waiting);
  // A minute after the first reload, one is free again; the card does not count.
  EXPECT_EQ(rules.after_web_process_ended(page, t0 + 60s), page);
  EXPECT_EQ(rules.after_web_process_ended(page, t0 + 61s), waiting);
  EXPECT_EQ(rules.after_web_process_ended(page, t0 + 70s), page);
}

TEST(WebProcessEnded, WhereEachDocumentGoes) {
  const std::string card = kCard + "%2Fdashboard%2Fx";
  // A card, with or without a target, is reloaded as itself; any other non-service document, even
  // a blob on the service origin, goes to the service's /dashboard.
  const std::pair<std::string, std::string> cases[] = {
      {card, card},  // the card itself, with its target
      {"qvapp://localhost/index.html", "qvapp://localhost/index.html"},
      {"about:blank", kService + "/dashboard"},
      {"blob:" + kService + "/1234", kService + "/dashboard"},
      {"data:text/html,x", kService + "/dashboard"},
      {"", kService + "/dashboard"},
  };
  for (const auto& [shown, next] : cases) {
    // Fresh rules for each case, so crashes counted in one case cannot push the next one to the
    // waiting card.
    RecoveryRules rules(parse_url_or_throw(kService));
    EXPECT_EQ(rules.after_web_process_ended(shown, Clock::time_point{}), next) << shown;
  }
}

TEST(WebProcessEnded, OverTheLimitOnTheCardTheWaitingCardForItsTarget) {
  RecoveryRules rules(parse_url_or_throw(kService));
  const std::string card = kCard + "%2Fdashboard%2Fx";
  // All crash reloads are used at a single instant; the next crash on the card keeps the card as
  // it is and appends &wait=1.
  for (int i = 0; i < kCrashReloads; ++i) rules.after_web_process_ended(card, Clock::time_point{});
  EXPECT_EQ(rules.after_web_process_ended(card, Clock::time_point{}), card + "&wait=1");
}

TEST(FailedLoad, ServicePagesGoToTheCardWhichWaitsWhenOneWasJustShown) {
  RecoveryRules rules(parse_url_or_throw(kService));
  const Clock::time_point t0{};
  // Only service pages are handled: other origins, the local page and unparsable text give nullopt
  // and leave the window alone.
  EXPECT_EQ(rules.after_failed_load("https://evil.example/x", t0), std::nullopt);
  EXPECT_EQ(rules.after_failed_load("qvapp://localhost/index.html", t0), std::nullopt);
  EXPECT_EQ(rules.after_failed_load("not a url", t0), std::nullopt);
  const std::string page = kService + "/dashboard/rapport?jaar=2026#deel";
  const std::string card = kCard + "%2Fdashboard%2Frapport%3Fjaar%3D2026";
  // The first failure gives the card without wait, and the target drops the #deel fragment.
  EXPECT_EQ(rules.after_failed_load(page, t0), card);
  // The card moved on at once and the page failed again: no faster than the card's interval.
  EXPECT_EQ(rules.after_failed_load(page, t0 + 2s), card + "&wait=1");
  // Once kCardRetryInterval has passed, the card without wait is given again.
  EXPECT_EQ(rules.after_failed_load(page, t0 + 2s + kCardRetryInterval), card);
}

TEST(Response, GatewayErrorsOfServicePagesGiveTheWaitingCard) {
  RecoveryRules rules(parse_url_or_throw(kService));
  const Clock::time_point t0{};
  const std::string page = kService + "/dashboard/rapport";
  for (int status : {502, 503, 504}) {
    // A gateway status on a service page gives the waiting card straight away, even as the first
    // failure.
    EXPECT_EQ(rules.after_response(page, status, t0), kCard + "%2Fdashboard%2Frapport&wait=1")
        << status;
  }
  // Other statuses, 500 included, give nullopt, so those pages stay as they are.
  for (int status : {200, 404, 500})
    EXPECT_EQ(rules.after_response(page, status, t0), std::nullopt);
  EXPECT_EQ(rules.after_response("https://evil.example/x", 502, t0), std::nullopt);
  EXPECT_EQ(rules.after_response("qvapp://localhost/index.html", 502, t0), std::nullopt);
}

}  // namespace
}  // namespace quorvel
