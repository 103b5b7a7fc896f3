#include "core/desktop_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

#include "core/build_config.h"
#include "core/service_config.h"
#include "core/text.h"

namespace quorvel {

namespace {

constexpr std::string_view kNoMainWindow = "the main window does not exist";

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason));
}

// The member `key`, or nothing when it is absent or null.
const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string> required_string(std::string_view command, const nlohmann::json& args,
                                    std::string_view key) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr) {
    return invalid_args(command, key, "missing required key " + std::string(key));
  }
  if (!value->is_string()) return invalid_args(command, key, "expected a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(std::string_view command,
                                                   const nlohmann::json& args,
                                                   std::string_view key) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return invalid_args(command, key, "expected a string");
  return std::optional<std::string>(value->get<std::string>());
}

// An unsigned 32-bit integer. Page scripts only have double numbers, so an
// integral float (7.0) is the number 7; fractions and anything out of range
// are refused.
Result<std::uint32_t> required_u32(std::string_view command, const nlohmann::json& args,
                                   std::string_view key) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr) {
    return invalid_args(command, key, "missing required key " + std::string(key));
  }
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  const std::string range = "expected an integer from 0 to " + std::to_string(kMax);
  if (value->is_number_unsigned()) {
    const auto v = value->get<std::uint64_t>();
    if (v > kMax) return invalid_args(command, key, range);
    return static_cast<std::uint32_t>(v);
  }
  if (value->is_number_integer()) {
    const auto v = value->get<std::int64_t>();
    if (v < 0 || v > static_cast<std::int64_t>(kMax)) return invalid_args(command, key, range);
    return static_cast<std::uint32_t>(v);
  }
  if (value->is_number_float()) {
    const double v = value->get<double>();
    if (!std::isfinite(v) || v != std::trunc(v) || v < 0 || v > static_cast<double>(kMax)) {
      return invalid_args(command, key, range);
    }
    return static_cast<std::uint32_t>(v);
  }
  return invalid_args(command, key, range);
}

std::int32_t next_notification_id(AppState& state) {
  std::lock_guard lock(state.next_notification_id_mutex);
  std::int64_t n = static_cast<std::int64_t>(state.next_notification_id) + 1;
  if (n > std::numeric_limits<std::int32_t>::max() || n <= 1) n = 1;
  state.next_notification_id = static_cast<std::int32_t>(n);
  return state.next_notification_id;
}

void remember_notification_path(AppState& state, std::int32_t id, std::string path) {
  std::lock_guard lock(state.notification_targets_mutex);
  if (state.notification_targets.size() > kNotificationTargetsLimit) {
    state.notification_targets.clear();
  }
  state.notification_targets.insert_or_assign(id, std::move(path));
}

Result<nlohmann::json> from_void(Result<void> result) {
  if (!result) return result.error();
  return nlohmann::json();
}

Result<nlohmann::json> notify(Desktop& desktop, const nlohmann::json& args) {
  auto title = required_string(kCommandNotify, args, "title");
  if (!title) return title.error();
  auto body = optional_string(kCommandNotify, args, "body");
  if (!body) return body.error();
  auto path = optional_string(kCommandNotify, args, "path");
  if (!path) return path.error();

  const std::int32_t id = next_notification_id(desktop.state);
  if (path.value()) {
    // A refused path is dropped without telling the page; the notice is
    // still shown.
    if (auto checked = checked_app_path(*path.value())) {
      remember_notification_path(desktop.state, id, std::move(*checked));
    }
  }
  std::optional<std::string> shown_body;
  if (body.value()) {
    std::string cleaned = clean_display_text(*body.value(), kNotificationBodyLimit);
    if (!cleaned.empty()) shown_body = std::move(cleaned);
  }
  return from_void(desktop.notifier.show(
      id, clean_display_text(title.value(), kNotificationTitleLimit), shown_body));
}

Result<nlohmann::json> print(Desktop& desktop) {
  if (desktop.main_window == nullptr) return make_error(std::string(kNoMainWindow));
  return from_void(desktop.main_window->print());
}

Result<nlohmann::json> set_badge(Desktop& desktop, const nlohmann::json& args) {
  auto count = required_u32(kCommandSetBadge, args, "count");
  if (!count) return count.error();
  return from_void(desktop.badge.set_count(std::min(count.value(), kBadgeMaximum)));
}

Result<nlohmann::json> set_title(Desktop& desktop, const nlohmann::json& args) {
  auto title = required_string(kCommandSetTitle, args, "title");
  if (!title) return title.error();
  if (desktop.main_window == nullptr) return make_error(std::string(kNoMainWindow));
  return from_void(desktop.main_window->set_title(window_title_for(title.value())));
}

}  // namespace

std::string window_title_for(std::string_view title) {
  std::string cleaned = clean_display_text(title, kWindowTitleLimit);
  if (cleaned.empty() || cleaned == kProductName) return std::string(kProductName);
  // Right-to-left page text would otherwise carry the product name along.
  return isolate_outside_text(cleaned) + std::string(kTitleSuffix);
}

Result<nlohmann::json> run_desktop_command(Desktop& desktop, std::string_view command,
                                           const nlohmann::json& args) {
  if (!args.is_null() && !args.is_object()) {
    return make_error("invalid args for command `" + std::string(command) +
                      "`: expected an object of named arguments");
  }
  if (command == kCommandNotify) return notify(desktop, args);
  if (command == kCommandPrint) return print(desktop);
  if (command == kCommandSetBadge) return set_badge(desktop, args);
  if (command == kCommandSetTitle) return set_title(desktop, args);
  return make_error("command " + std::string(command) + " not found");
}

}  // namespace quorvel
