#pragma once
#include "core/ports/service_probe.h"

namespace quorvel::gtk {

// GSocketClient with the system's proxy resolver: a direct connect per
// resolved address, or a tunnel (HTTP CONNECT, SOCKS) through the proxy the
// system names for the service's URL.
class GioServiceProbe final : public platform::ServiceProbe {
 public:
  bool reachable(const std::string& scheme, const std::string& host, std::uint16_t port,
                 std::chrono::milliseconds per_address_timeout, std::stop_token stop) override;
};

}  // namespace quorvel::gtk
