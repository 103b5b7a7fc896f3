#pragma once
#include "core/ports/https_client.h"

namespace quorvel::gtk {

// libsoup 3 (already loaded with WebKitGTK): the system's proxy resolver and
// TLS database, a session per transfer on a main context of the calling
// thread's own. Redirects are followed here, not by libsoup, so that each
// one is checked to stay on https.
class SoupHttpsClient final : public platform::HttpsClient {
 public:
  Result<std::vector<std::uint8_t>> get(const std::string& url, std::size_t max_bytes,
                                        const platform::HttpsSettings& settings) override;
};

}  // namespace quorvel::gtk
