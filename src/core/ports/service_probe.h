#pragma once
// Whether the service answers at all, for the reload command: a connection,
// through the system's proxy when its settings name one, on which the service
// answers a small request.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

namespace quorvel::platform {

class ServiceProbe {
 public:
  virtual ~ServiceProbe() = default;
  // True when a connection to `host`:`port` opens and the service answers a
  // HEAD request for "/favicon.ico" with any HTTP status within
  // `per_address_timeout`: directly, trying the resolved addresses in the
  // resolver's order with `per_address_timeout` each; or, when the system's
  // proxy settings name a proxy for `scheme`://`host`:`port`, through the
  // tunnel that proxy opens. TLS for https. A service that accepts and never
  // answers is not reachable. `host` is a name or a numeric address (IPv6
  // without brackets). Blocks the calling thread, never the main thread's; a
  // stop request ends it at once with false.
  virtual bool reachable(const std::string& scheme, const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds per_address_timeout, std::stop_token stop) = 0;
};

}  // namespace quorvel::platform
