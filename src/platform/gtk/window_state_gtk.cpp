#include "platform/gtk/window_state_gtk.h"

#include "core/build_config.h"

namespace quorvel::gtk {

namespace {

constexpr guint kSaveDelayMs = 500;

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

WindowStateKeeper::~WindowStateKeeper() {
  if (save_source_ != 0) g_source_remove(save_source_);
}

void WindowStateKeeper::attach(GtkWindow* window) {
  window_ = window;
  gtk_window_get_default_size(window, &state_.width, &state_.height);
  if (path_) {
    if (auto remembered = load_window_state(*path_, kMainWindowLabel)) {
      const auto areas = work_areas();
      WindowState s = sanitize_window_state(*remembered, areas);
      gtk_window_set_default_size(window, s.width, s.height);
      if (s.x && s.y) {
        gtk_window_set_position(window, GTK_WIN_POS_NONE);
        gtk_window_move(window, *s.x, *s.y);
      }
      if (s.maximized) gtk_window_maximize(window);
      if (s.fullscreen) gtk_window_fullscreen(window);
      state_ = s;
    }
  }
  signals_.emplace_back(window, "configure-event", &WindowStateKeeper::on_configure, this);
  signals_.emplace_back(window, "window-state-event", &WindowStateKeeper::on_window_state, this);
}

gboolean WindowStateKeeper::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<WindowStateKeeper*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  // The size and position to come back to are those of the normal window.
  if (!self->state_.maximized && !self->state_.fullscreen && gtk_widget_get_visible(widget)) {
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    if (width != self->state_.width || height != self->state_.height || self->state_.x != x ||
        self->state_.y != y) {
      self->state_.width = width;
      self->state_.height = height;
      self->state_.x = x;
      self->state_.y = y;
      self->schedule_save();
    }
  }
  return FALSE;
}

gboolean WindowStateKeeper::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<WindowStateKeeper*>(data);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  const bool fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (maximized != self->state_.maximized || fullscreen != self->state_.fullscreen) {
    self->state_.maximized = maximized;
    self->state_.fullscreen = fullscreen;
    self->schedule_save();
  }
  return FALSE;
}

void WindowStateKeeper::schedule_save() {
  changed_ = true;
  if (save_source_ != 0 || !path_) return;
  save_source_ = g_timeout_add(
      kSaveDelayMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WindowStateKeeper*>(data);
        self->save_source_ = 0;
        self->save_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowStateKeeper::save_now() {
  if (!path_ || window_ == nullptr || !changed_) return;
  if (save_window_state(*path_, state_, kMainWindowLabel)) changed_ = false;
}

}  // namespace quorvel::gtk
