/*
 * Wraps the web view in a GtkOverlay and lays a thin styled progress bar across its top. When a
 * load starts, delay_ is armed; only if it fires before the load finishes does the bar appear with
 * WebKit's current estimate. Later estimated-load-progress notifications update the bar only while
 * it is visible. A finished load or a terminated web process stops the timer and hides the bar, so
 * a quick load never shows it.
 */
#include "platform/gtk/load_progress_gtk.h"

#include <algorithm>

#include "core/page_recovery.h"

namespace quorvel::gtk {

namespace {

// Three pixels in the brand's indigo, over the top edge of the page.
constexpr char kLineStyle[] =
    "progressbar, progressbar trough, progressbar progress {"
    "  min-height: 3px; padding: 0; margin: 0; border: none; border-radius: 0;"
    "  box-shadow: none; background-image: none; }"
    "progressbar trough { background-color: transparent; }"
    "progressbar progress { background-color: #5a44d4; }";

// WebKit's estimate starts low and may stay there while nothing arrives; the
// line is always long enough to be seen.
constexpr double kLeastFraction = 0.1;

}  // namespace

LoadProgress::LoadProgress(WebKitWebView* view) : view_(view) {
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view));
  line_ = gtk_progress_bar_new();
  gtk_widget_set_halign(line_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(line_, GTK_ALIGN_START);
  gtk_widget_set_can_focus(line_, FALSE);
  // With this set, show_all on the window leaves the line hidden; only show_fraction ever shows
  // it.
  gtk_widget_set_no_show_all(line_, TRUE);
  auto css = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kLineStyle, -1, nullptr);
  // The provider is added to this bar's own style context at application priority, so the rules
  // restyle only this line.
  gtk_style_context_add_provider(gtk_widget_get_style_context(line_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), line_);
  // Presses go to the page below it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), line_, TRUE);
  // Only the overlay is shown here; the line stays hidden until the delay has run out.
  gtk_widget_show(overlay_);

  signals_.emplace_back(view, "load-changed", &LoadProgress::on_load_changed, this);
  signals_.emplace_back(view, "notify::estimated-load-progress", &LoadProgress::on_progress, this);
  signals_.emplace_back(view, "web-process-terminated", &LoadProgress::on_web_process_terminated,
                        this);
}

void LoadProgress::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<LoadProgress*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // start stops any pending run first, so a new load restarts the full delay rather than
    // inheriting an earlier one.
    self->delay_.start(kProgressDelay, [self] { self->show_fraction(); });
  } else if (event == WEBKIT_LOAD_FINISHED) {
    self->hide();
  }
}

void LoadProgress::on_progress(WebKitWebView*, GParamSpec*, gpointer data) {
  auto* self = static_cast<LoadProgress*>(data);
  // Progress notices that arrive before the delay fires leave the line hidden.
  if (gtk_widget_get_visible(self->line_)) self->show_fraction();
}

void LoadProgress::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                             gpointer data) {
  static_cast<LoadProgress*>(data)->hide();
}

void LoadProgress::show_fraction() {
  const double estimate = webkit_web_view_get_estimated_load_progress(view_);
  // The clamp keeps the fraction between 0.1 and 1.0: an estimate of 0.02 draws as 0.1, and 0.6
  // draws as 0.6.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(line_), std::clamp(estimate, kLeastFraction, 1.0));
  gtk_widget_show(line_);
}

void LoadProgress::hide() {
  // Stopping the timer first keeps a pending show_fraction from bringing the line back after the
  // load has ended.
  delay_.stop();
  gtk_widget_hide(line_);
}

}  // namespace quorvel::gtk
