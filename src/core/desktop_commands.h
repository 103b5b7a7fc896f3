#pragma once
// The four commands that the main window's pages may call through the
// command bridge: desktop_notify, desktop_print, desktop_set_badge and
// desktop_set_title.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/desktop.h"
#include "core/result.h"

namespace quorvel {

inline constexpr std::string_view kCommandNotify = "desktop_notify";
inline constexpr std::string_view kCommandPrint = "desktop_print";
inline constexpr std::string_view kCommandSetBadge = "desktop_set_badge";
inline constexpr std::string_view kCommandSetTitle = "desktop_set_title";

inline constexpr std::size_t kWindowTitleLimit = 120;
inline constexpr std::size_t kNotificationTitleLimit = 120;
inline constexpr std::size_t kNotificationBodyLimit = 300;
inline constexpr std::uint32_t kBadgeMaximum = 9999;
// The table of notification paths is emptied when a new path arrives while
// it holds more than this many entries.
inline constexpr std::size_t kNotificationTargetsLimit = 200;
inline constexpr std::string_view kTitleSuffix = " – Quorvel";

// The window title for a page's title text: the cleaned text (at most 120
// characters, isolated when it runs right to left) followed by " – Quorvel",
// or just "Quorvel" when the cleaned text is empty or is "Quorvel" itself.
std::string window_title_for(std::string_view title);

// Runs one desktop command for a call that the page permissions allowed.
// Main thread only. `args` is the call's JSON object of named arguments (null
// counts as an empty object; a null member counts as absent). The arguments
// are checked before anything happens; a bad one is answered with the
// bridge's invalid-argument error. Success is answered with JSON null.
Result<nlohmann::json> run_desktop_command(Desktop& desktop, std::string_view command,
                                           const nlohmann::json& args);

}  // namespace quorvel
