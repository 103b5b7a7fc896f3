#pragma once
// Keeps a window's geometry across runs: restores size, position, maximised
// and full-screen state when the window is created, follows them while it
// runs, and writes them (atomically, a moment after each change and at quit).

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "core/window_size.h"
#include "core/window_state.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

// The main window's default and minimum size on this display's monitors.
WindowSizes fitted_window_sizes();

class WindowStateKeeper {
 public:
  // `path` is the state file; without one nothing is remembered.
  explicit WindowStateKeeper(std::optional<std::string> path) : path_(std::move(path)) {}
  ~WindowStateKeeper();

  // Applies the remembered state to a window that is not shown yet, and
  // starts following it.
  void attach(GtkWindow* window);
  // Writes the current state now (at quit).
  void save_now();
  // Writes the current state and stops following the window: at quit, before
  // the window is hidden (a hidden window loses its maximised and
  // full-screen state, which must not be remembered).
  void finish();

 private:
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  void schedule_save();
  // Takes the size and position when the window is in its normal state.
  void record_normal_geometry();

  std::optional<std::string> path_;
  GtkWindow* window_ = nullptr;
  WindowState state_;
  bool changed_ = false;
  guint save_source_ = 0;
  std::vector<ScopedSignal> signals_;
};

}  // namespace quorvel::gtk
