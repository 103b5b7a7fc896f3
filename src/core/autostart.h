#pragma once
// The user's autostart entry for the application, and the background request.
// The desktop portal takes every background request as the application's word
// on autostart, whatever the user chose: a request without `autostart` (or
// with false) deletes `<app id>.desktop` from the user's autostart folder, one
// with true writes the portal's own entry over it. An entry there is the
// user's (a settings tool's "start at log-in" is a copy of the desktop file
// under that name), so while one exists the request is not sent at all; for
// a program outside a sandbox the portal grants running in the background
// anyway, so nothing else is lost.

#include <filesystem>
#include <string_view>

namespace quorvel {

// `<config_home>/autostart/<app_id>.desktop`; `config_home` is $XDG_CONFIG_HOME.
std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home,
                                           std::string_view app_id);

// Whether the background request may go out: there is nothing at the entry's
// path (no file, no link, also no dangling one, which the portal would delete
// as well; a switched-off entry counts too, its deletion would switch a
// system-wide one back on).
bool may_request_background(const std::filesystem::path& autostart_entry);

}  // namespace quorvel
