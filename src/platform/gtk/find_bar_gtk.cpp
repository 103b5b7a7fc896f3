/*
 * Shows a find bar over the web view, hidden until the window's find accelerator opens it, and
 * drives the view's WebKitFindController from it. Typing in the entry reruns search(), which
 * highlights matches and asks for a count. The controller's count and found signals write that
 * count into the label, and its failure signal writes the zero-match text. Enter and the arrow
 * buttons step between matches. Escape and the close button end the search and give the view its
 * focus back. Signal connections live in signals_ and are dropped before the accelerator is
 * disconnected in the destructor.
 */
#include "platform/gtk/find_bar_gtk.h"

#include <string>

#include "core/find_in_page.h"

namespace quorvel::gtk {

namespace {

// Matching ignores case, and stepping past the last match wraps to the first.
constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// Builds a flat icon button that does not take focus on click, so keyboard focus stays in the
// entry and Enter and Escape keep working after a click.
GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  // Screen readers and tests find the button by its name.
  AtkObject* accessible = gtk_widget_get_accessible(button);
  // The accessible object can be null, and then only the tooltip carries the name.
  if (accessible != nullptr) atk_object_set_name(accessible, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(GtkWindow* window, GtkOverlay* overlay, WebKitWebView* view)
    : window_(window), view_(view), finder_(webkit_web_view_get_find_controller(view)) {
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_set_name(bar_, "quorvel-find-bar");
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "background");
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "frame");
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 4);
  // Aligned to the end and the top with a 16-pixel end margin, the bar floats in the top right
  // corner of the page.
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  gtk_widget_set_margin_end(bar_, 16);

  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), kFindPlaceholder);
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
  count_ = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(count_), 14);
  gtk_style_context_add_class(gtk_widget_get_style_context(count_), "dim-label");
  GtkWidget* previous = icon_button("go-up-symbolic", kFindPrevious);
  GtkWidget* next = icon_button("go-down-symbolic", kFindNext);
  GtkWidget* close_button = icon_button("window-close-symbolic", kFindClose);
  for (GtkWidget* part : {entry_, count_, previous, next, close_button}) {
    gtk_box_pack_start(GTK_BOX(bar_), part, FALSE, FALSE, 0);
  }
  // The children are shown first and the bar is then hidden with no_show_all set, so a later
  // show_all on the window cannot reveal it and open() only has to show bar_ itself.
  gtk_widget_show_all(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
  gtk_overlay_add_overlay(overlay, bar_);

  signals_.emplace_back(entry_, "search-changed", &FindBar::on_search_changed, this);
  signals_.emplace_back(entry_, "key-press-event", &FindBar::on_entry_key, this);
  // The unary + turns the captureless lambda into a plain function pointer that G_CALLBACK can
  // cast; `this` reaches it as user data.
  signals_.emplace_back(
      previous, "clicked",
      +[](GtkButton*, gpointer self) {
        webkit_find_controller_search_previous(static_cast<FindBar*>(self)->finder_);
      },
      this);
  signals_.emplace_back(
      next, "clicked",
      +[](GtkButton*, gpointer self) {
        webkit_find_controller_search_next(static_cast<FindBar*>(self)->finder_);
      },
      this);
  signals_.emplace_back(
      close_button, "clicked",
      +[](GtkButton*, gpointer self) { static_cast<FindBar*>(self)->close(); }, this);
  // Both signals carry a guint match count, so one handler updates the label after counting and
  // after each step.
  signals_.emplace_back(finder_, "counted-matches", &FindBar::on_counted, this);
  signals_.emplace_back(finder_, "found-text", &FindBar::on_counted, this);
  signals_.emplace_back(finder_, "failed-to-find-text", &FindBar::on_failed, this);

  // A window accelerator runs only for a key the page left.
  keys_ = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(kFindAccelerator, &key, &modifiers);
  // The closure has no destroy notify because it does not own `this`; the destructor disconnects
  // it instead.
  gtk_accel_group_connect(keys_.get(), key, modifiers, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(&FindBar::on_find_key), this, nullptr));
  gtk_window_add_accel_group(window, keys_.get());
}

FindBar::~FindBar() {
  // Handlers are dropped first so that no widget or controller signal can reach a half-destroyed
  // FindBar.
  signals_.clear();
  // The window may outlive us (or be gone already): the key does nothing more.
  gtk_accel_group_disconnect(keys_.get(), nullptr);
}

void FindBar::open() {
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);
  // Selecting all the text lets typing replace the last query, and search() brings its highlights
  // back.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  search();
}

void FindBar::close() {
  // Closing an already hidden bar does nothing, so focus is not pulled back to the view twice.
  if (!gtk_widget_get_visible(bar_)) return;
  webkit_find_controller_search_finish(finder_);
  gtk_widget_hide(bar_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // An empty query clears the highlights and the count instead of searching for nothing.
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(finder_);
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  // search() highlights and selects a match; count_matches() separately emits counted-matches,
  // both capped at kMaxCountedMatches.
  webkit_find_controller_search(finder_, text, kFindOptions, kMaxCountedMatches);
  webkit_find_controller_count_matches(finder_, text, kFindOptions, kMaxCountedMatches);
}

gboolean FindBar::on_find_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  static_cast<FindBar*>(data)->open();
  // TRUE marks the accelerator as handled.
  return TRUE;
}

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  // Lock keys are masked out, so Shift+Enter with Num Lock on still goes back; Ctrl+Shift+Enter is
  // not exactly Shift and steps forward.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_Escape:
      self->close();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      if (modifiers == GDK_SHIFT_MASK) {
        webkit_find_controller_search_previous(self->finder_);
      } else {
        webkit_find_controller_search_next(self->finder_);
      }
      return TRUE;
    default:
      // FALSE lets the entry handle every other key, including typing.
      return FALSE;
  }
}

void FindBar::on_search_changed(GtkSearchEntry*, gpointer data) {
  static_cast<FindBar*>(data)->search();
}

void FindBar::on_counted(WebKitFindController*, guint count, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  gtk_label_set_text(GTK_LABEL(self->count_), find_match_text(count).c_str());
}

void FindBar::on_failed(WebKitFindController*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  gtk_label_set_text(GTK_LABEL(self->count_), find_match_text(0).c_str());
}

}  // namespace quorvel::gtk
