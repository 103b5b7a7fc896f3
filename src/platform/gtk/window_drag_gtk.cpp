#include "platform/gtk/window_drag_gtk.h"

#include <cmath>

namespace quorvel::gtk {

WindowDrag::WindowDrag(GtkWindow* window, WebKitWebView* view) : window_(window) {
  signals_.emplace_back(view, "button-press-event", &WindowDrag::on_button_press, this);
  signals_.emplace_back(view, "button-release-event", &WindowDrag::on_button_release, this);
  signals_.emplace_back(view, "motion-notify-event", &WindowDrag::on_motion, this);
}

void WindowDrag::start_drag() {
  // The page's request comes after the press; a press already released (a
  // click) starts nothing. Grabbing the pointer at the press itself would
  // swallow its release, and with it the page's double-click.
  drag_armed_ = last_press_.button != 0 && button_down_;
}

gboolean WindowDrag::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WindowDrag*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    self->last_press_ = {event->button, static_cast<int>(event->x_root),
                         static_cast<int>(event->y_root), event->time};
  }
  self->button_down_ = event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY;
  self->drag_armed_ = false;
  return FALSE;  // the page gets the press as usual
}

gboolean WindowDrag::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WindowDrag*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    self->button_down_ = false;
    self->drag_armed_ = false;
  }
  return FALSE;
}

gboolean WindowDrag::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<WindowDrag*>(data);
  if (!self->drag_armed_) return FALSE;
  if ((event->state & GDK_BUTTON1_MASK) == 0) {
    self->drag_armed_ = false;
    return FALSE;
  }
  gint threshold = 8;
  g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
  const double dx = event->x_root - self->last_press_.root_x;
  const double dy = event->y_root - self->last_press_.root_y;
  if (std::abs(dx) <= threshold && std::abs(dy) <= threshold) return FALSE;
  self->drag_armed_ = false;
  // From the press point, so the window keeps its place under the pointer.
  gtk_window_begin_move_drag(self->window_, static_cast<gint>(self->last_press_.button),
                             self->last_press_.root_x, self->last_press_.root_y, event->time);
  return FALSE;
}

}  // namespace quorvel::gtk
