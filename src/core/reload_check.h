#pragma once
// The reload command: reload the page when the service can be reached at
// all, else show the local offline page, which returns to where the user was.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace quorvel {

struct Desktop;

inline constexpr std::chrono::milliseconds kConnectTimeout{4000};

// The host of `service` as the resolver wants it (IPv6 unbracketed), or
// nothing when it has no host.
std::optional<std::string> probe_host(const url::Url& service);
// The explicit port, else the scheme's default, else 443.
std::uint16_t probe_port(const url::Url& service);

// Where the offline page leads back to: path and query of `current_uri` when
// it is of the service origin (fragment dropped), else "/dashboard".
std::string return_target(const url::Url& service, std::string_view current_uri);

// qvapp://localhost/index.html?offline=1&to=<form-urlencoded target>
std::string offline_page_url(std::string_view return_target);

// The whole reload command; returns at once. The probe through
// `desktop.service_probe` blocks, so it runs on one of `desktop.workers`; its
// answer comes back to the main thread. Reachable: the page command "reload"
// to a live page of ours, else the service page the window stood for.
// Unreachable: the window goes to the offline page, whose return target is
// the URL the window shows then. Dropped when no worker can start (quitting).
void reload_with_check(Desktop& desktop);

}  // namespace quorvel
