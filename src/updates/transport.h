#pragma once
// HTTPS downloads for the updater (libcurl). HTTPS only, also on redirects;
// bounded in connect time, speed and size, because the manifest and the
// package come from the network and nothing else limits how long or how
// large they are.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvel::updates {

struct TransportLimits {
  std::chrono::seconds connect_timeout{30};
  // A transfer slower than low_speed_bytes per second for low_speed_time ends.
  long low_speed_bytes = 512;
  std::chrono::seconds low_speed_time{60};
  long max_redirects = 5;
};

struct TransportSettings {
  TransportLimits limits;
  // PEM file of the CA to trust instead of the system's; only test builds set it.
  std::string ca_file;
  std::string user_agent;
};

// GETs `url` and returns the body. An error for a non-https URL or redirect,
// a transfer failure, a status outside 200..299, or a body above `max_bytes`
// (enforced while receiving).
Result<std::vector<std::uint8_t>> https_get(const std::string& url, std::size_t max_bytes,
                                            const TransportSettings& settings);

}  // namespace quorvel::updates
