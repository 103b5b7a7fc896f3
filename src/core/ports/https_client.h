#pragma once
// The shell's own HTTPS requests (the update manifest and packages), through
// the system's network stack: its proxy settings and its TLS apply.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvel::platform {

// The bounds of one transfer. They are the client's own defence against a
// slow or endless server, since nothing else limits how long or how large an
// answer from the network is.
struct HttpsLimits {
  std::chrono::seconds connect_timeout{30};
  // A transfer slower than low_speed_bytes per second for low_speed_time ends.
  long low_speed_bytes = 512;
  std::chrono::seconds low_speed_time{60};
  long max_redirects = 5;
  // Overall deadline of one transfer: at least min_deadline, longer for a
  // larger size cap (the cap at min_average_bytes_per_second), so that a
  // server trickling just above the speed floor cannot hold a check for hours.
  std::chrono::seconds min_deadline{60};
  std::size_t min_average_bytes_per_second = 64 * 1024;
};

// 60 s for a 1 MiB manifest, about 68 minutes for a 256 MiB package.
inline std::chrono::seconds transfer_deadline(const HttpsLimits& limits, std::size_t max_bytes) {
  const std::size_t rate = std::max<std::size_t>(limits.min_average_bytes_per_second, 1);
  return std::max(limits.min_deadline,
                  std::chrono::seconds(static_cast<std::int64_t>(max_bytes / rate)));
}

struct HttpsSettings {
  HttpsLimits limits;
  // PEM file of the CA to trust instead of the system's; only test builds set it.
  std::string ca_file;
  std::string user_agent;
  // The transfer ends with an error as soon as this is requested (the shell
  // quitting), so that whoever waits for the thread is not kept waiting.
  std::stop_token stop;
};

class HttpsClient {
 public:
  virtual ~HttpsClient() = default;
  // GETs `url` and returns the body. Blocks the calling thread, which must not
  // be the main thread. An error for a non-https URL or redirect, a
  // certificate that does not verify, a transfer failure or time-out, a
  // status outside 200..299, or a body above `max_bytes` (enforced while
  // receiving). Callable from several threads at once.
  virtual Result<std::vector<std::uint8_t>> get(const std::string& url, std::size_t max_bytes,
                                                const HttpsSettings& settings) = 0;
};

}  // namespace quorvel::platform
