/*
 * Reads, writes and fits the remembered window geometry, stored as a JSON object keyed by window
 * label. parse_window_state rejects the whole entry when any value is missing, of the wrong type
 * or out of range, rather than repairing it, and serialize_window_state writes the same shape
 * back. load_window_state reads the file with a size cap and then parses it. save_window_state
 * writes the serialised text through write_file_atomically. sanitize_window_state clamps a state
 * to the given work areas and drops a position whose top edge cannot be grabbed.
 */
#include "core/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/build_config.h"

namespace quorvel {

namespace {

// How much of the window's top edge must lie on a work area for the user to
// grab it.
constexpr int kGrip = 48;

// Unsigned JSON numbers are compared with max before the cast, so a value above the long long
// range cannot wrap into a negative number that passes the range test; floats, strings and every
// other type yield nothing.
std::optional<int> integer_in(const nlohmann::json& value, long long min, long long max) {
  long long v = 0;
  if (value.is_number_unsigned()) {
    const auto u = value.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(max)) return std::nullopt;
    v = static_cast<long long>(u);
  } else if (value.is_number_integer()) {
    v = value.get<long long>();
  } else {
    return std::nullopt;
  }
  if (v < min || v > max) return std::nullopt;
  return static_cast<int>(v);
}

// Absent or null: `fallback`; a bool: its value; anything else: nothing.
std::optional<bool> flag(const nlohmann::json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// Expects x and y to be set. E.g. an 800-wide window at x=-780 on an area starting at 0 overlaps
// it by 20 pixels, less than the 48 needed, so it fails. The sums are done in long long, so x plus
// width near the int limit cannot overflow.
bool top_edge_reachable(const WindowState& s, const ScreenRect& area) {
  const long long left = std::max<long long>(*s.x, area.x);
  const long long right = std::min<long long>(static_cast<long long>(*s.x) + s.width,
                                              static_cast<long long>(area.x) + area.width);
  const long long overlap = right - left;
  const bool top_inside =
      *s.y >= area.y && static_cast<long long>(*s.y) + std::min(kGrip, s.height) <=
                            static_cast<long long>(area.y) + area.height;
  return top_inside && overlap >= std::min(kGrip, s.width);
}

}  // namespace

std::optional<WindowState> parse_window_state(std::string_view json_text, std::string_view label) {
  // Oversized text is rejected before parsing; with exceptions off, malformed JSON comes back as a
  // discarded value instead of throwing.
  if (json_text.size() > kMaxWindowStateFileBytes) return std::nullopt;
  const nlohmann::json root = nlohmann::json::parse(json_text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  auto window = root.find(label);
  if (window == root.end() || !window->is_object()) return std::nullopt;
  const nlohmann::json& w = *window;

  WindowState state;
  auto width = w.find("width");
  auto height = w.find("height");
  if (width == w.end() || height == w.end()) return std::nullopt;
  auto width_value = integer_in(*width, 1, kMaxWindowCoordinate);
  auto height_value = integer_in(*height, 1, kMaxWindowCoordinate);
  if (!width_value || !height_value) return std::nullopt;
  state.width = *width_value;
  state.height = *height_value;

  auto x = w.find("x");
  auto y = w.find("y");
  const bool has_x = x != w.end() && !x->is_null();
  const bool has_y = y != w.end() && !y->is_null();
  // A position with only one coordinate invalidates the whole entry, not just the position.
  if (has_x != has_y) return std::nullopt;
  if (has_x) {
    state.x = integer_in(*x, -kMaxWindowCoordinate, kMaxWindowCoordinate);
    state.y = integer_in(*y, -kMaxWindowCoordinate, kMaxWindowCoordinate);
    if (!state.x || !state.y) return std::nullopt;
  }

  auto maximized = flag(w, "maximized", false);
  auto fullscreen = flag(w, "fullscreen", false);
  if (!maximized || !fullscreen) return std::nullopt;
  state.maximized = *maximized;
  state.fullscreen = *fullscreen;
  return state;
}

std::string serialize_window_state(const WindowState& state, std::string_view label) {
  nlohmann::json w = {
      {"width", state.width},
      {"height", state.height},
      {"maximized", state.maximized},
      {"fullscreen", state.fullscreen},
  };
  // A position is written only when both coordinates are known, which matches the parser's
  // both-or-neither rule.
  if (state.x && state.y) {
    w["x"] = *state.x;
    w["y"] = *state.y;
  }
  nlohmann::json root = nlohmann::json::object();
  root[std::string(label)] = std::move(w);
  return root.dump(2) + "\n";
}

WindowState sanitize_window_state(WindowState state, std::span<const ScreenRect> work_areas,
                                  int min_width, int min_height) {
  int max_width = kMaxWindowCoordinate;
  int max_height = kMaxWindowCoordinate;
  // With no work areas, the size is bounded only by kMaxWindowCoordinate. Otherwise the largest
  // width and the largest height bound it, and these may come from different monitors.
  if (!work_areas.empty()) {
    max_width = 0;
    max_height = 0;
    for (const ScreenRect& area : work_areas) {
      max_width = std::max(max_width, area.width);
      max_height = std::max(max_height, area.height);
    }
  }
  // The minimum wins over a screen smaller than it, as the window cannot be
  // made smaller than that anyway.
  state.width = std::max(min_width, std::min(state.width, max_width));
  state.height = std::max(min_height, std::min(state.height, max_height));

  bool placed = false;
  if (state.x && state.y) {
    // With no work areas the loop does not run, so placed stays false and the position is dropped.
    for (const ScreenRect& area : work_areas) placed = placed || top_edge_reachable(state, area);
  }
  if (!placed) {
    state.x.reset();
    state.y.reset();
  }
  return state;
}

std::optional<std::string> window_state_path(const std::optional<std::string>& xdg_config_home,
                                             const std::optional<std::string>& home) {
  std::string folder;
  // Only absolute folders count, and XDG_CONFIG_HOME comes first. A HOME of "/home/u/" or
  // "/home/u" both give "/home/u/.config".
  if (xdg_config_home && !xdg_config_home->empty() && xdg_config_home->front() == '/') {
    folder = *xdg_config_home;
  } else if (home && !home->empty() && home->front() == '/') {
    folder = *home + (home->back() == '/' ? ".config" : "/.config");
  } else {
    return std::nullopt;
  }
  if (folder.back() != '/') folder += '/';
  return folder + std::string(kBundleId) + "/" + std::string(kWindowStateFileName);
}

std::optional<WindowState> load_window_state(const std::string& path, std::string_view label) {
  // Non-blocking, so a FIFO or device planted at the path cannot stall the
  // start; anything but a regular file counts as no state.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  bool failed = false;
  for (;;) {
    // EINTR retries the read, n == 0 ends it at end of file, and a read error fails it. The size
    // check after each append stops an oversized file at most one buffer past the cap.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxWindowStateFileBytes) {
      failed = true;
      break;
    }
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return parse_window_state(text, label);
}

Result<void> save_window_state(const std::string& path, const WindowState& state,
                               std::string_view label) {
  return write_file_atomically(path, serialize_window_state(state, label));
}

}  // namespace quorvel
