#pragma once
// Deep links (quorvel: and quorvel-dev: URLs), second launches and clicks on
// the shell's notifications: each ends in bringing the main window forward or
// in open_service_path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.h"

namespace quorvel {

struct Desktop;

// The service path a deep link opens: "/" + host + path, one trailing slash
// removed, kept only under /dashboard (anything else opens "/dashboard"),
// with the query; nothing for another scheme or a path checked_app_path
// refuses.
std::optional<std::string> deep_link_path(const url::Url& link);
std::optional<std::string> deep_link_path(std::string_view link);

// The first launch URL that maps to a service path, else "/dashboard".
std::string start_path(const std::vector<std::string>& launch_urls);

// URLs opened while the program runs: the first that maps is opened with
// open_service_path, the rest are ignored; none mapped does nothing at all.
void handle_opened_urls(Desktop& desktop, const std::vector<std::string>& urls);

// A second launch brings the main window forward.
void handle_second_instance(Desktop& desktop);

// A click on a notification: only action "tap" counts. The notification's
// target path is taken out of the table (used once) and opened; without one
// the window is only brought forward.
void handle_notification_click(Desktop& desktop, std::string_view action,
                               std::optional<std::int32_t> id);

// The operands of a command line (the program name first, then links):
// options the program does not define are dropped, so that a launcher's
// extra arguments never end a launch with an error. Everything after "--"
// is an operand.
std::vector<std::string> launch_operands(const std::vector<std::string>& args);

}  // namespace quorvel
