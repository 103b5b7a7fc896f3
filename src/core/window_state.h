#pragma once
// The remembered geometry of the shell's windows: size, position, maximised
// and full-screen state, kept in ".window-state.json" as an object keyed by
// window label, e.g. {"main": {"width": 1360, "height": 860, "x": 40, "y": 30,
// "maximized": false, "fullscreen": false}}.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel {

struct WindowState {
  int width = 0;
  int height = 0;
  // Absent: let the window be centred.
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

// A monitor's work area in screen coordinates.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

inline constexpr int kMinWindowWidth = 1100;
inline constexpr int kMinWindowHeight = 700;
// Larger than any screen; anything beyond it in a state file is not ours.
inline constexpr int kMaxWindowCoordinate = 32767;
// A state file larger than this is not ours either.
inline constexpr std::size_t kMaxWindowStateFileBytes = 64 * 1024;

// The state of the window `label` in the JSON text of a state file, or
// nothing when the text is not valid JSON, has no such window, or holds
// values of the wrong type or out of range (sizes 1..32767, positions within
// +-32767, x and y both present or both absent).
std::optional<WindowState> parse_window_state(std::string_view json_text,
                                              std::string_view label = "main");

// The JSON text of a state file holding `state` for the window `label`.
std::string serialize_window_state(const WindowState& state, std::string_view label = "main");

// Fits a remembered state onto the monitors there are now: the size at least
// the window's minimum and at most the largest work area (the minimum wins on
// a smaller screen); a position from which the window would not show at
// least a grip's worth on some work area is dropped, so the window is
// centred. Without any work area, the position is dropped.
WindowState sanitize_window_state(WindowState state, std::span<const ScreenRect> work_areas,
                                  int min_width = kMinWindowWidth,
                                  int min_height = kMinWindowHeight);

// $XDG_CONFIG_HOME/nl.quorvel.desktop/.window-state.json, else the same
// under ~/.config; nothing when neither gives an absolute folder.
std::optional<std::string> window_state_path(const std::optional<std::string>& xdg_config_home,
                                             const std::optional<std::string>& home);

// Reads and parses the state file; nothing when it is missing, not a regular
// file (a FIFO or device there never blocks the start), unreadable,
// too large or not valid.
std::optional<WindowState> load_window_state(const std::string& path,
                                             std::string_view label = "main");

// Writes the state file atomically.
Result<void> save_window_state(const std::string& path, const WindowState& state,
                               std::string_view label = "main");

}  // namespace quorvel
