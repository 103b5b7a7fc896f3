#pragma once
// Where the main window goes when the page under it fails: its web process
// ends (a crash, the memory limit), a load of the service fails or gets no
// response in time, or a gateway answers in the service's place. The rules
// decide; the backend (page_recovery_gtk) watches WebKit and carries them out.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace quorvel {

// How long a main-frame navigation of the service may wait for its response.
inline constexpr std::chrono::milliseconds kResponseTimeout{30000};
// A navigation that takes longer than this shows the progress line.
inline constexpr std::chrono::milliseconds kProgressDelay{500};
// The offline card's retry interval: the window never goes from the card back
// to the service by itself more often than this.
inline constexpr std::chrono::seconds kCardRetryInterval{10};
// Reloads after the web process ended, at most this many in kCrashWindow.
inline constexpr int kCrashReloads = 3;
inline constexpr std::chrono::seconds kCrashWindow{60};

// 502, 503 and 504: a gateway (a reverse proxy) answered for a service that
// did not. Any other status is the service's own answer.
bool is_gateway_error(int status);

// The offline card that shows itself at once and makes its first attempt
// after its retry interval: qvapp://localhost/index.html?offline=1&to=…&wait=1.
std::string waiting_offline_page_url(std::string_view return_target);

// Whether `uri` is the waiting offline card (wait=1 in its query).
bool is_waiting_offline_page(std::string_view uri);

// The service path the window stands for when it shows `uri`: a page of the
// service, its path and query; the local page, its valid "to" target; else
// the start path.
std::string shown_page_target(const url::Url& service_url, std::string_view uri);

class RecoveryRules {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RecoveryRules(url::Url service_url) : service_url_(std::move(service_url)) {}

  const url::Url& service_url() const { return service_url_; }

  // The web process of the window ended while it showed `shown_uri`: the
  // same document again (a page of the service or the local page), another
  // document of ours goes to the start path; after kCrashReloads reloads in
  // kCrashWindow, the waiting offline card for that page instead.
  std::string after_web_process_ended(std::string_view shown_uri, Clock::time_point now);

  // A main-frame load of `failing_uri` failed (no answer, cut off while it
  // arrived, or no response within kResponseTimeout): for a page of the
  // service the offline card with that page as its way back, waiting when a
  // card was shown less than kCardRetryInterval ago. Nothing for other pages.
  std::optional<std::string> after_failed_load(std::string_view failing_uri, Clock::time_point now);

  // The response to a main-frame navigation of `uri` came with `status`: a
  // gateway error of the service gives the waiting offline card for that page,
  // which tries again after its interval. Nothing otherwise.
  std::optional<std::string> after_response(std::string_view uri, int status,
                                            Clock::time_point now);

 private:
  std::string card(std::string_view target, bool wait, Clock::time_point now);

  url::Url service_url_;
  std::deque<Clock::time_point> reloads_;  // after a web process ended, oldest first
  std::optional<Clock::time_point> last_card_;
};

}  // namespace quorvel
