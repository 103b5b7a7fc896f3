/*
 * Fits the main window to the monitors' work areas and keeps its geometry in a state file across
 * runs. attach starts from the window's default size and replaces it with the remembered state,
 * cleaned against the current work areas, then follows configure and window-state events. Both
 * events lead to schedule_save, which merges a burst into one timeout. That timeout calls
 * save_now, which samples the normal geometry only at that moment and writes only when something
 * changed. finish does a last save, disconnects and cancels a pending timeout; the destructor also
 * removes one, so the callback never runs on a freed keeper.
 */
#include "platform/gtk/window_state_gtk.h"

#include "core/build_config.h"
#include "platform/gtk/display_session_gtk.h"

namespace quorvel::gtk {

namespace {

// Delay that merges a burst of configure events into one write.
constexpr guint kSaveDelayMs = 500;

// Work areas leave out panels and docks; an empty list when there is no display.
std::vector<ScreenRect> work_areas() {
  std::vector<ScreenRect> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return areas;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  return areas;
}

}  // namespace

WindowSizes fitted_window_sizes() {
  const auto areas = work_areas();
  std::optional<ScreenRect> primary;
  if (GdkDisplay* display = gdk_display_get_default()) {
    // Falls back to the first monitor when none is marked primary; with no monitor at all a null
    // primary goes to fit_window_sizes.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor != nullptr) {
      GdkRectangle r{};
      gdk_monitor_get_workarea(monitor, &r);
      primary = ScreenRect{r.x, r.y, r.width, r.height};
    }
  }
  return fit_window_sizes(primary ? &*primary : nullptr, areas);
}

WindowStateKeeper::~WindowStateKeeper() {
  if (save_source_ != 0) g_source_remove(save_source_);
}

void WindowStateKeeper::attach(GtkWindow* window) {
  window_ = window;
  // The default size becomes the baseline, so state_ holds a real size even when no state file
  // exists.
  gtk_window_get_default_size(window, &state_.width, &state_.height);
  if (path_) {
    if (auto remembered = load_window_state(*path_, kMainWindowLabel)) {
      const auto areas = work_areas();
      const WindowSizes sizes = fitted_window_sizes();
      WindowState s = sanitize_window_state(*remembered, areas, sizes.min_width, sizes.min_height);
      gtk_window_set_default_size(window, s.width, s.height);
      // The position is applied only when both coordinates are present and the session reports
      // positions. GTK_WIN_POS_NONE first stops the centring set at creation from overriding the
      // move.
      if (s.x && s.y && window_positions_known()) {
        gtk_window_set_position(window, GTK_WIN_POS_NONE);
        gtk_window_move(window, *s.x, *s.y);
      }
      // Maximised and full-screen are set after the default size, so leaving them returns to the
      // remembered size.
      if (s.maximized) gtk_window_maximize(window);
      if (s.fullscreen) gtk_window_fullscreen(window);
      // Taking the cleaned state as current leaves changed_ false, so an unchanged window is not
      // rewritten.
      state_ = s;
    }
  }
  signals_.emplace_back(window, "configure-event", &WindowStateKeeper::on_configure, this);
  signals_.emplace_back(window, "window-state-event", &WindowStateKeeper::on_window_state, this);
}

gboolean WindowStateKeeper::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  // The geometry is read when the save runs, not here: a configure event of
  // a window being maximised can arrive before its state change does, and
  // would pass the maximised frame off as the normal geometry.
  static_cast<WindowStateKeeper*>(data)->schedule_save();
  return FALSE;
}

void WindowStateKeeper::record_normal_geometry() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  // An unrealised or hidden window has no geometry worth keeping.
  if (gdk_window == nullptr || !gtk_widget_get_visible(widget)) return;
  const GdkWindowState state = gdk_window_get_state(gdk_window);
  constexpr int kNotNormal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                             GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED;
  // Both GDK's state and the keeper's own flags are checked, since either may lag behind the
  // other.
  if ((state & kNotNormal) != 0 || state_.maximized || state_.fullscreen) return;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  // Where the window cannot know its position (Wayland), one remembered from
  // an X11 session is kept for the next such session.
  std::optional<int> x = state_.x, y = state_.y;
  if (window_positions_known()) {
    int px = 0, py = 0;
    gtk_window_get_position(window_, &px, &py);
    x = px;
    y = py;
  }
  // changed_ is set only when a value differs, so a configure event that moves nothing causes no
  // write.
  if (width != state_.width || height != state_.height || state_.x != x || state_.y != y) {
    state_.width = width;
    state_.height = height;
    state_.x = x;
    state_.y = y;
    changed_ = true;
  }
}

gboolean WindowStateKeeper::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<WindowStateKeeper*>(data);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  const bool fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Only the maximised and full-screen bits count; iconify and other state changes do not trigger
  // a save.
  if (maximized != self->state_.maximized || fullscreen != self->state_.fullscreen) {
    self->state_.maximized = maximized;
    self->state_.fullscreen = fullscreen;
    self->changed_ = true;
    self->schedule_save();
  }
  return FALSE;
}

void WindowStateKeeper::schedule_save() {
  // At most one pending timeout; without a state file nothing is ever scheduled.
  if (save_source_ != 0 || !path_) return;
  save_source_ = g_timeout_add(
      kSaveDelayMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WindowStateKeeper*>(data);
        // The id is cleared before saving because returning G_SOURCE_REMOVE ends the source, so a
        // later change can schedule a new one.
        self->save_source_ = 0;
        self->save_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowStateKeeper::save_now() {
  if (!path_ || window_ == nullptr) return;
  record_normal_geometry();
  if (!changed_) return;
  // changed_ stays set when the write fails, so the next save tries again.
  if (save_window_state(*path_, state_, kMainWindowLabel)) changed_ = false;
}

void WindowStateKeeper::finish() {
  save_now();
  signals_.clear();
  // save_now never schedules a save, so a timeout left here can only be an earlier one.
  if (save_source_ != 0) g_source_remove(save_source_);
  save_source_ = 0;
  // With no window, later save_now calls return at once.
  window_ = nullptr;
}

}  // namespace quorvel::gtk
