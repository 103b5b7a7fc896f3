/*
 * Drives a QuitSequence on the main window through callbacks that steps() binds to this object.
 * ask_page asks WebKit to close the page, and the "close" signal reports that the page let go.
 * leave_page hides the window, waits one script round trip, then loads a blank page. Once that
 * blank load finishes, the sequence learns the page has left. Timers the sequence asks for carry a
 * token back to it, and watched Unix signals become quit requests.
 */
#include "platform/gtk/page_quit_gtk.h"

#include <glib-unix.h>

#include <csignal>
#include <string_view>

#include "core/diagnostics.h"
#include "platform/gtk/navigation_policy_gtk.h"

namespace quorvel::gtk {

namespace {

constexpr const char* kBlankPage = "about:blank";

}  // namespace

// sequence_ is built from steps(), whose lambdas capture this. hooks_ is declared before it and so
// is already initialised.
PageQuit::PageQuit(QuitTimings timings, Hooks hooks)
    : hooks_(std::move(hooks)),
      sequence_(steps(), timings),
      cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())) {}

// Cancelling first makes a pending leave_page evaluation return early instead of touching a
// destroyed object.
PageQuit::~PageQuit() {
  g_cancellable_cancel(cancellable_.get());
  if (dialogs_ != nullptr) dialogs_->set_quit(nullptr);
  if (timer_ != 0) g_source_remove(timer_);
  for (const guint source : signal_sources_) g_source_remove(source);
}

QuitSteps PageQuit::steps() {
  QuitSteps s;
  s.ask_page = [this] { ask_page(); };
  s.leave_page = [this] { leave_page(); };
  // The token is handed back unchanged to timer_fired when the delay ends.
  s.arm_timer = [this](std::chrono::milliseconds delay, std::uint64_t token) {
    arm_timer(delay, token);
  };
  // The pending timer is removed before the hook ends the main loop.
  s.finish = [this] {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    if (hooks_.finish) hooks_.finish();
  };
  // The close watch is dropped, so a later "close" emission does not count as the page letting go.
  s.cancelled = [this] {
    closed_.reset();
    if (hooks_.cancelled) hooks_.cancelled();
  };
  return s;
}

void PageQuit::attach(WebKitWebView* view, GtkWindow* window, ScriptDialogs* dialogs) {
  view_ = view;
  window_ = window;
  dialogs_ = dialogs;
  if (dialogs_ != nullptr) dialogs_->set_quit(&sequence_);
}

void PageQuit::watch_signals() {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(signal_number, &PageQuit::on_signal, this));
  }
}

gboolean PageQuit::on_signal(gpointer data) {
  static_cast<PageQuit*>(data)->request(QuitKind::signal);
  // The source stays installed, so a later signal also reaches request.
  return G_SOURCE_CONTINUE;
}

void PageQuit::request(QuitKind kind) { sequence_.request(kind); }

void PageQuit::finish_now_without_asking() {
  if (finished()) return;
  // This blocks, iterating the default main context, until the sequence reports finished.
  sequence_.request(QuitKind::signal);
  while (!finished()) g_main_context_iteration(nullptr, TRUE);
}

void PageQuit::ask_page() {
  // Without a view there is no page to ask, so it counts as let go at once.
  if (view_ == nullptr) {
    sequence_.page_let_go();
    return;
  }
  // A dialog on screen holds the page's script: it is answered as closed
  // first, so that the page can hear the close request.
  if (dialogs_ != nullptr) dialogs_->close_all();
  // The watch is connected before try_close, so a close emitted during the call is still caught.
  closed_ = ScopedSignal(view_, "close", &PageQuit::on_close, this);
  webkit_web_view_try_close(view_);
}

void PageQuit::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<PageQuit*>(data);
  self->closed_.reset();
  self->sequence_.page_let_go();
}

void PageQuit::leave_page() {
  // Any close watch left from ask_page is dropped here.
  closed_.reset();
  if (hooks_.before_leaving) hooks_.before_leaving();
  if (view_ == nullptr) {
    sequence_.page_left();
    return;
  }
  if (dialogs_ != nullptr) dialogs_->close_all();
  // Hidden first: the page hears that it is no longer seen. It unloads once
  // it has had its turn for that (a script's round trip), so that what its
  // visibilitychange handlers send has left before its pagehide runs.
  gtk_widget_hide(GTK_WIDGET(window_));
  load_changed_ = ScopedSignal(view_, "load-changed", &PageQuit::on_load_changed, this);
  // Evaluating "0" serves only as a round trip through the page's script.
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GErrorOut error;
        auto value = GRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), result, error.out()));
        // Cancellation means this object is being destroyed and data is stale.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (error) diagnostics::debug("quit", "the page did not answer before it was unloaded");
        // The blank page is loaded even if the evaluation failed.
        load_own_page(static_cast<PageQuit*>(data)->view_, kBlankPage);
      },
      this);
}

void PageQuit::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  // Only a finished load of the blank page counts; other loads are ignored.
  if (uri == nullptr || std::string_view(uri) != kBlankPage) return;
  auto* self = static_cast<PageQuit*>(data);
  self->load_changed_.reset();
  self->sequence_.page_left();
}

void PageQuit::arm_timer(std::chrono::milliseconds delay, std::uint64_t token) {
  // Only one timer runs at a time, so re-arming replaces the previous one.
  if (timer_ != 0) g_source_remove(timer_);
  struct Timer {
    PageQuit* self;
    std::uint64_t token;
  };
  using Box = CallbackBox<Timer>;
  timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        const Timer& timer = Box::get(data);
        // timer_ is cleared before timer_fired, which may re-arm or finish. The id of this source,
        // removed on return, is then never passed to g_source_remove.
        timer.self->timer_ = 0;
        timer.self->sequence_.timer_fired(timer.token);
        return G_SOURCE_REMOVE;
      },
      Box::make(Timer{this, token}), Box::destroy);
}

}  // namespace quorvel::gtk
