/*
 * Checks the service URL and the service paths that are built on it.
 */
#include "core/service_config.h"

#include "core/text.h"

namespace quorvel {

Result<url::Url> resolve_service_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) {
    return make_error(std::string(kInvalidUrlMessage) + ": " + parsed.error().message);
  }
  const url::Url& u = parsed.value();
  bool local = false;
  if (u.host) {
    const std::string host = u.host->serialize();
    // Local means exactly these serialized hosts; "[::1]" or another loopback name is not, so
    // plain http there fails with kNotHttpsMessage.
    local = host == "localhost" || host == "127.0.0.1";
  }
  if (u.scheme == "https" || (u.scheme == "http" && local)) return parsed;
  return make_error(std::string(kNotHttpsMessage));
}

std::string origin_string(const url::Url& url) { return url.origin().serialize(); }

std::optional<std::string> checked_app_path(std::string_view text) {
  std::string path = trim_white_space(text);
  // The length limit is checked in bytes of the trimmed text.
  if (path.empty() || path.size() > 2000) return std::nullopt;
  if (path[0] != '/') return std::nullopt;
  // A leading "//" would be read by a URL parser as a host, not a path.
  if (path.size() > 1 && path[1] == '/') return std::nullopt;
  if (path.find('\\') != std::string::npos) return std::nullopt;
  for (char32_t c : utf8_decode(path)) {
    if (is_control_character(c)) return std::nullopt;
  }
  return path;
}

}  // namespace quorvel
