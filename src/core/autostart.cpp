#include "core/autostart.h"

#include <string>
#include <system_error>

namespace quorvel {

std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home,
                                           std::string_view app_id) {
  return config_home / "autostart" / (std::string(app_id) + ".desktop");
}

bool may_request_background(const std::filesystem::path& autostart_entry) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(autostart_entry, ec);
  // An unreadable folder may hide an entry: better no request than a lost entry.
  if (ec && ec != std::errc::no_such_file_or_directory) return false;
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace quorvel
