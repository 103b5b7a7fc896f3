#pragma once
// Carries out the program's quit sequence (core/quit_sequence.h) on the main
// window: the page's beforeunload through WebKit's close request, then the
// window hidden (the page sees visibilitychange) and the page unloaded by a
// blank document (pagehide, unload), within the sequence's bounds. Also
// turns SIGTERM, SIGINT and SIGHUP into a quit that asks nobody.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/quit_sequence.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/script_dialogs_gtk.h"

namespace quorvel::gtk {

class PageQuit {
 public:
  struct Hooks {
    // Just before the page is let go: the window state is saved, running on
    // in the background ends.
    std::function<void()> before_leaving;
    // Ends the main loop.
    std::function<void()> finish;
    // The user kept the page: the quit is off.
    std::function<void()> cancelled;
  };

  PageQuit(QuitTimings timings, Hooks hooks);
  ~PageQuit();
  PageQuit(const PageQuit&) = delete;
  PageQuit& operator=(const PageQuit&) = delete;

  // The main window whose page is let go, once it exists; until then a quit
  // ends at once. `dialogs` are the view's script dialogs.
  void attach(WebKitWebView* view, GtkWindow* window, ScriptDialogs* dialogs);
  // From now on SIGTERM, SIGINT and SIGHUP quit without asking; a second
  // one ends the program at once.
  void watch_signals();

  void request(QuitKind kind);
  bool finished() const { return sequence_.state() == QuitSequence::State::finished; }
  // Runs the main context until the sequence has finished: the way out when
  // the application ends without having asked (the session's end).
  void finish_now_without_asking();

 private:
  QuitSteps steps();
  void ask_page();
  void leave_page();
  void arm_timer(std::chrono::milliseconds delay, std::uint64_t token);
  static void on_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_signal(gpointer self);

  Hooks hooks_;
  QuitSequence sequence_;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  ScriptDialogs* dialogs_ = nullptr;
  ScopedSignal closed_;
  ScopedSignal load_changed_;
  GRef<GCancellable> cancellable_;  // the page's answer before it unloads
  guint timer_ = 0;
  std::vector<guint> signal_sources_;
};

}  // namespace quorvel::gtk
