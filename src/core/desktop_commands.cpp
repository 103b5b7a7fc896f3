/*
 * Implements the page commands that the bridge may run. A request is parsed and bounded, checked
 * with command_allowed for the calling page, found in a fixed table, and has its arguments checked
 * against that row's ArgSpec list into a CommandArgs. Only then is the row's handler called.
 * Handlers reach the platform through the Desktop handle, and notify shares AppState's id counter
 * and target table with handle_notification_click, each under its own mutex. A successful handler
 * answers with JSON null, a failed one with the platform's error.
 */
#include "core/desktop_commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

#include "core/bridge_request.h"
#include "core/build_config.h"
#include "core/diagnostics.h"
#include "core/service_config.h"
#include "core/text.h"

namespace quorvel {

namespace {

// The error of handlers that need a window, main or movable, that is absent.
constexpr std::string_view kNoMainWindow = "the main window does not exist";

// For example: invalid args `count` for command `set_badge`: expected a string.
Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason));
}

// The member `key`, or nothing when it is absent or null.
const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  // Non-object args, null included, have no members, so every key looks absent. A JSON null member
  // also counts as absent: an optional key sent as null is skipped, and a required one is refused
  // as missing.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

// An unsigned 32-bit integer, or nothing. An integral float (7.0) is the
// number 7; fractions and anything out of range are nothing.
std::optional<std::uint32_t> as_count(const nlohmann::json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // nlohmann keeps unsigned and signed integers apart, so both are range-checked: -1 and
  // 4294967296 are refused, 0 and 4294967295 pass.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > kMax) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > static_cast<std::int64_t>(kMax)) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    // isfinite is tested first so NaN and infinities never reach the comparisons; 7.5 fails the
    // trunc test.
    if (!std::isfinite(v) || v != std::trunc(v) || v < 0 || v > static_cast<double>(kMax)) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

std::int32_t next_notification_id(AppState& state) {
  std::lock_guard lock(state.next_notification_id_mutex);
  // Widened to 64 bits so adding 1 to INT32_MAX cannot overflow. Ids stay in 1..INT32_MAX: 0 gives
  // 1, INT32_MAX wraps to 1, and a negative counter restarts at 1.
  std::int64_t n = static_cast<std::int64_t>(state.next_notification_id) + 1;
  if (n > std::numeric_limits<std::int32_t>::max() || n <= 1) n = 1;
  state.next_notification_id = static_cast<std::int32_t>(n);
  return state.next_notification_id;
}

void remember_notification_path(AppState& state, std::int32_t id, std::string path) {
  std::lock_guard lock(state.notification_targets_mutex);
  // Once the table holds more than kNotificationTargetsLimit entries it is emptied whole, and
  // clicks on those older notices then only bring the window forward.
  if (state.notification_targets.size() > kNotificationTargetsLimit) {
    state.notification_targets.clear();
  }
  // After the id counter wraps, a reused id replaces the older target.
  state.notification_targets.insert_or_assign(id, std::move(path));
}

Result<nlohmann::json> from_void(Result<void> result) {
  if (!result) return result.error();
  // An empty json is null, the answer the page gets for a command without a result.
  return nlohmann::json();
}

// The handlers, one per row.

Result<nlohmann::json> notify(const PageCommandContext& call, const CommandArgs& args) {
  Desktop& desktop = call.desktop;
  // The id is taken before the path is checked, so the stored target and the shown notice share
  // the same id.
  const std::int32_t id = next_notification_id(desktop.state);
  if (auto path = args.text("path")) {
    // A refused path is dropped without telling the page; the notice is
    // still shown.
    if (auto checked = checked_app_path(*path)) {
      remember_notification_path(desktop.state, id, std::move(*checked));
    } else {
      diagnostics::debug("bridge",
                         "desktop_notify: the notice's path is no service path; "
                         "a click on it will open nothing");
    }
  }
  std::optional<std::string> shown_body;
  if (auto body = args.text("body")) {
    std::string cleaned = clean_display_text(*body, kNotificationBodyLimit);
    // A body that cleans down to nothing is not passed at all, rather than as an empty text.
    if (!cleaned.empty()) shown_body = std::move(cleaned);
  }
  return from_void(desktop.notifier.show(
      id, clean_display_text(args.text("title").value_or(""), kNotificationTitleLimit),
      shown_body));
}

Result<nlohmann::json> print(const PageCommandContext& call, const CommandArgs&) {
  if (call.desktop.main_window == nullptr) return make_error(std::string(kNoMainWindow));
  return from_void(call.desktop.main_window->print());
}

Result<nlohmann::json> set_badge(const PageCommandContext& call, const CommandArgs& args) {
  // Any count above kBadgeMaximum is sent as kBadgeMaximum.
  return from_void(
      call.desktop.badge.set_count(std::min(args.count("count").value_or(0), kBadgeMaximum)));
}

Result<nlohmann::json> set_title(const PageCommandContext& call, const CommandArgs& args) {
  if (call.desktop.main_window == nullptr) return make_error(std::string(kNoMainWindow));
  return from_void(
      call.desktop.main_window->set_title(window_title_for(args.text("title").value_or(""))));
}

Result<nlohmann::json> start_drag(const PageCommandContext& call, const CommandArgs&) {
  // Drag and maximize act through the calling window's WindowMoves, not through
  // desktop.main_window; an empty function means there is no window to move.
  if (!call.window.start_drag) return make_error(std::string(kNoMainWindow));
  call.window.start_drag();
  return nlohmann::json();
}

Result<nlohmann::json> toggle_maximize(const PageCommandContext& call, const CommandArgs&) {
  if (!call.window.toggle_maximize) return make_error(std::string(kNoMainWindow));
  call.window.toggle_maximize();
  return nlohmann::json();
}

// Each row gives the key, its type and whether it is required; keys not listed are never copied
// into CommandArgs.
constexpr ArgSpec kNotifyArgs[] = {
    {"title", ArgType::text, true},
    {"body", ArgType::text, false},
    {"path", ArgType::text, false},
};
constexpr ArgSpec kSetBadgeArgs[] = {{"count", ArgType::count, true}};
constexpr ArgSpec kSetTitleArgs[] = {{"title", ArgType::text, true}};

// This table is the whole set of commands that run_desktop_command knows; every row grants
// kOwnPagesOfMainWindow.
constexpr std::array kPageCommands = {
    PageCommand{kCommandNotify, kOwnPagesOfMainWindow, kNotifyArgs, notify},
    PageCommand{kCommandPrint, kOwnPagesOfMainWindow, {}, print},
    PageCommand{kCommandSetBadge, kOwnPagesOfMainWindow, kSetBadgeArgs, set_badge},
    PageCommand{kCommandSetTitle, kOwnPagesOfMainWindow, kSetTitleArgs, set_title},
    PageCommand{kCommandWindowStartDrag, kOwnPagesOfMainWindow, {}, start_drag},
    PageCommand{kCommandWindowToggleMaximize, kOwnPagesOfMainWindow, {}, toggle_maximize},
};

// A command name for the log: the page chose it, so it is cut short and
// shown as a JSON string (no control characters reach the log).
std::string loggable_name(std::string_view name) {
  constexpr std::size_t kShown = 64;
  // The name is cut at 64 bytes, plus "..."; the cut may split a UTF-8 sequence, which the replace
  // handler turns into a replacement character instead of throwing. ensure_ascii escapes
  // everything else that is not plain ASCII.
  std::string shown(name.substr(0, kShown));
  if (name.size() > kShown) shown += "...";
  return nlohmann::json(shown).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> CommandArgs::text(std::string_view name) const {
  // A linear search in the order check_command_args stored the values; a key stored with the other
  // type gives nothing.
  for (const auto& [key, value] : values_) {
    if (key == name) {
      if (const auto* s = std::get_if<std::string>(&value)) return *s;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> CommandArgs::count(std::string_view name) const {
  for (const auto& [key, value] : values_) {
    if (key == name) {
      if (const auto* n = std::get_if<std::uint32_t>(&value)) return *n;
    }
  }
  return std::nullopt;
}

Result<CommandArgs> check_command_args(std::string_view command, std::span<const ArgSpec> specs,
                                       const nlohmann::json& args) {
  // A null args, which means the page sent null explicitly since absent args become {}, is treated
  // like {}; any other non-object is refused before any key is looked at.
  if (!args.is_null() && !args.is_object()) {
    return make_error("invalid args for command `" + std::string(command) +
                      "`: expected an object of named arguments");
  }
  CommandArgs checked;
  for (const ArgSpec& spec : specs) {
    const nlohmann::json* value = member(args, spec.name);
    if (value == nullptr) {
      if (spec.required) {
        return invalid_args(command, spec.name, "missing required key " + std::string(spec.name));
      }
      continue;
    }
    switch (spec.type) {
      case ArgType::text:
        if (!value->is_string()) return invalid_args(command, spec.name, "expected a string");
        checked.values_.emplace_back(spec.name, value->get<std::string>());
        break;
      case ArgType::count: {
        const auto count = as_count(*value);
        if (!count) {
          return invalid_args(command, spec.name,
                              "expected an integer from 0 to " +
                                  std::to_string(std::numeric_limits<std::uint32_t>::max()));
        }
        checked.values_.emplace_back(spec.name, *count);
        break;
      }
    }
  }
  return checked;
}

std::string window_title_for(std::string_view title) {
  std::string cleaned = clean_display_text(title, kWindowTitleLimit);
  // A title that cleans down to nothing, or to the product name alone, gives the bare product name
  // rather than the name twice.
  if (cleaned.empty() || cleaned == kProductName) return std::string(kProductName);
  // Right-to-left page text would otherwise carry the product name along.
  return isolate_outside_text(cleaned) + std::string(kTitleSuffix);
}

std::span<const PageCommand> page_commands() { return kPageCommands; }

const PageCommand* find_page_command(std::string_view name) {
  // An exact, case-sensitive match; the table is small, so a linear scan does.
  for (const PageCommand& command : kPageCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Result<nlohmann::json> run_desktop_command(Desktop& desktop, std::string_view command,
                                           const nlohmann::json& args, const WindowMoves& window) {
  // No permission check happens here; answer_bridge_request calls command_allowed first. This
  // function still refuses unknown names and arguments that do not fit the row.
  const PageCommand* row = find_page_command(command);
  if (row == nullptr) return make_error("command " + std::string(command) + " not found");
  auto checked = check_command_args(command, row->args, args);
  if (!checked) return checked.error();
  return row->run(PageCommandContext{desktop, window}, checked.value());
}

Result<nlohmann::json> answer_bridge_request(Desktop& desktop, const WindowMoves& window,
                                             std::string_view request, std::string_view page_url) {
  // Bounded before it is parsed, and its arguments untouched until the
  // command is allowed: any document can send one.
  auto call = parse_bridge_request(request);
  if (!call) {
    // The parse error text goes back to the page unchanged.
    diagnostics::debug("bridge", "request refused: " + call.error().message);
    return call.error();
  }
  const std::string& command = call->command;
  // The page only gets command_refusal_text, whatever the reason; the log alone tells an unknown
  // command from one not granted. The page-chosen name is logged through loggable_name.
  if (!command_allowed(command, page_url, kMainWindowLabel, desktop.state.service_url)) {
    diagnostics::debug("bridge", "command " + loggable_name(command) + " refused: " +
                                     (find_page_command(command) == nullptr
                                          ? "no such command"
                                          : "not granted to the page the window shows"));
    return make_error(command_refusal_text(command));
  }
  auto result = run_desktop_command(desktop, command, call->args, window);
  if (!result) {
    // A handler's error is logged and returned unchanged to the page.
    diagnostics::debug("bridge", "command " + std::string(command) +
                                     " answered with an error: " + result.error().message);
  }
  return result;
}

}  // namespace quorvel
