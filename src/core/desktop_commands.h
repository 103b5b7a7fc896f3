#pragma once
// The page commands: what the main window's pages may call through the
// command bridge, as one table. A row names the command, grants it to pages
// (core/permissions.h), lists its arguments and holds its handler; the
// permission check and the dispatcher are derived from the table, and the
// backend only carries the answer back to the page. Adding a command is one
// row and its handler here, a test, and the README's page interface.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/desktop.h"
#include "core/permissions.h"
#include "core/result.h"

namespace quorvel {

inline constexpr std::string_view kCommandNotify = "desktop_notify";
inline constexpr std::string_view kCommandPrint = "desktop_print";
inline constexpr std::string_view kCommandSetBadge = "desktop_set_badge";
inline constexpr std::string_view kCommandSetTitle = "desktop_set_title";
// The window's own two, sent by the page runtime for a drag region; pages
// never see these names.
inline constexpr std::string_view kCommandWindowStartDrag = "window_start_drag";
inline constexpr std::string_view kCommandWindowToggleMaximize = "window_toggle_maximize";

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

// The window moves a page's drag region asks for, carried out by the window
// whose page sent the request (it alone knows the pointer's press).
struct WindowMoves {
  std::function<void()> start_drag;
  std::function<void()> toggle_maximize;
};

// An argument's type: a string, or an integer from 0 to 4294967295 (page
// scripts only have double numbers, so 7.0 is 7; fractions are refused).
enum class ArgType { text, count };

struct ArgSpec {
  std::string_view name;
  ArgType type;
  bool required;
};

// A call's arguments once checked against the command's ArgSpecs: each
// present one with its type; unknown members are left out.
class CommandArgs {
 public:
  // Nothing when the argument is absent (or null).
  std::optional<std::string> text(std::string_view name) const;
  std::optional<std::uint32_t> count(std::string_view name) const;

 private:
  friend Result<CommandArgs> check_command_args(std::string_view command,
                                                std::span<const ArgSpec> specs,
                                                const nlohmann::json& args);
  std::vector<std::pair<std::string_view, std::variant<std::string, std::uint32_t>>> values_;
};

// Checks a call's JSON arguments (null counts as an empty object; a null
// member counts as absent), in the order of `specs`. A bad one is refused
// with ``invalid args `<name>` for command `<command>`: <reason>``.
Result<CommandArgs> check_command_args(std::string_view command, std::span<const ArgSpec> specs,
                                       const nlohmann::json& args);

// What a handler reaches: the desktop and the calling window's moves.
struct PageCommandContext {
  Desktop& desktop;
  const WindowMoves& window;
};

struct PageCommand {
  std::string_view name;
  PageGrant grant;
  std::span<const ArgSpec> args;
  // Runs on the main thread with checked arguments; success is answered
  // with JSON null.
  Result<nlohmann::json> (*run)(const PageCommandContext& call, const CommandArgs& args);
};

// The table, in the README's order.
std::span<const PageCommand> page_commands();

// The row of `name`, or nullptr.
const PageCommand* find_page_command(std::string_view name);

// Runs one command for a call that the permissions allowed: the arguments
// are checked before anything happens, then the handler runs. Main thread
// only. A name without a row is answered with "command <name> not found".
Result<nlohmann::json> run_desktop_command(Desktop& desktop, std::string_view command,
                                           const nlohmann::json& args,
                                           const WindowMoves& window = {});

// The dispatcher: answers one bridge request from the page `page_url`
// really shows in the main window (not what the page claims). The request
// is bounded and parsed, the command allowed for that page, then run; the
// refusals are "bridge request too large", "invalid bridge request" and
// "command <name> not allowed". Main thread only.
Result<nlohmann::json> answer_bridge_request(Desktop& desktop, const WindowMoves& window,
                                             std::string_view request, std::string_view page_url);

}  // namespace quorvel
