#pragma once
// The state that lives for the whole process. One lock per mutable field;
// nothing ever holds two of them at once.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/url/url.h"

namespace quorvel {

struct AppState {
  explicit AppState(url::Url service) : service_url(std::move(service)) {}

  const url::Url service_url;

  std::mutex notification_targets_mutex;
  std::map<std::int32_t, std::string> notification_targets;

  std::mutex next_notification_id_mutex;
  std::int32_t next_notification_id = 1;

  std::mutex zoom_factor_mutex;
  double zoom_factor = 1.0;
};

}  // namespace quorvel
