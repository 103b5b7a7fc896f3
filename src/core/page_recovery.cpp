/*
 * Decides where the main window goes after its page fails, measured against the service origin and
 * the local offline card. RecoveryRules keeps two pieces of state: the times of recent reloads
 * after the web process ended, and when it last produced a card. Repeated failures therefore turn
 * into the waiting card. The helpers read the local page's query to find the service path it
 * stands for.
 */
#include "core/page_recovery.h"

#include "core/build_config.h"
#include "core/diagnostics.h"
#include "core/reload_check.h"
#include "core/service_config.h"
#include "core/url/url_internal.h"

namespace quorvel {

namespace {

bool is_local_page(std::string_view uri) {
  const std::string prefix = std::string(kLocalOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

// The decoded value of `name` in a form-urlencoded query, first occurrence.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const std::size_t equals = pair.find('=');
    std::string_view key = pair.substr(0, equals);
    if (key != name) continue;
    // A '+' becomes a space before percent-decoding, so "%2B" still gives a literal plus; a key
    // without '=' gives an empty value.
    std::string value(equals == std::string_view::npos ? std::string_view()
                                                       : pair.substr(equals + 1));
    for (char& c : value) {
      if (c == '+') c = ' ';
    }
    return url::detail::percent_decode(value);
  }
  return std::nullopt;
}

// A document of the service itself; a blob: of the service shares its origin
// but cannot be loaded again.
bool is_service_page(const url::Url& service_url, std::string_view uri) {
  auto page = url::parse(uri);
  return page && page->scheme == service_url.scheme && url::same_origin(service_url, page.value());
}

}  // namespace

bool is_gateway_error(int status) { return status == 502 || status == 503 || status == 504; }

std::string waiting_offline_page_url(std::string_view return_target) {
  return offline_page_url(return_target) + "&wait=1";
}

bool is_waiting_offline_page(std::string_view uri) {
  if (!is_local_page(uri)) return false;
  auto local = url::parse(uri);
  return local && local->query && query_value(*local->query, "wait") == "1";
}

std::string shown_page_target(const url::Url& service_url, std::string_view uri) {
  if (is_local_page(uri)) {
    auto local = url::parse(uri);
    if (local && local->query) {
      // Only a "to" value that checked_app_path accepts is used; a missing or rejected one falls
      // back to the start path.
      if (auto to = query_value(*local->query, "to")) {
        if (auto path = checked_app_path(*to)) return *path;
      }
    }
    return std::string(kStartPath);
  }
  return return_target(service_url, uri);
}

std::string RecoveryRules::after_web_process_ended(std::string_view shown_uri,
                                                   Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kCrashWindow) reloads_.pop_front();
  if (reloads_.size() >= static_cast<std::size_t>(kCrashReloads)) {
    diagnostics::debug("recovery", "web process ended too often: the offline card instead");
    return card(shown_page_target(service_url_, shown_uri), true, now);
  }
  // Only real reloads are recorded; the card case returned above, so time spent on the card lets
  // old reloads expire.
  reloads_.push_back(now);
  if (is_local_page(shown_uri) || is_service_page(service_url_, shown_uri)) {
    return std::string(shown_uri);
  }
  // about:, data: and blob: documents die with their process: the service.
  return origin_string(service_url_) + std::string(kStartPath);
}

std::optional<std::string> RecoveryRules::after_failed_load(std::string_view failing_uri,
                                                            Clock::time_point now) {
  if (!is_service_page(service_url_, failing_uri)) return std::nullopt;
  // A card produced less than kCardRetryInterval ago means the service failed again right after a
  // retry, so this card waits: a failure 4 s after a card gives wait=1.
  const bool recent = last_card_ && now - *last_card_ < kCardRetryInterval;
  return card(return_target(service_url_, failing_uri), recent, now);
}

std::optional<std::string> RecoveryRules::after_response(std::string_view uri, int status,
                                                         Clock::time_point now) {
  if (!is_gateway_error(status)) return std::nullopt;
  if (!is_service_page(service_url_, uri)) return std::nullopt;
  diagnostics::debug("recovery", "gateway error for a service page: the offline card instead");
  return card(return_target(service_url_, uri), true, now);
}

std::string RecoveryRules::card(std::string_view target, bool wait, Clock::time_point now) {
  // Every card, waiting or not, restarts the interval that after_failed_load measures.
  last_card_ = now;
  return wait ? waiting_offline_page_url(target) : offline_page_url(target);
}

}  // namespace quorvel
