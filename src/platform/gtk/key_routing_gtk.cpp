/*
 * Routes the window's key presses so that, while focus is inside the web view and the page is
 * alive, the focused widget sees each key before the window's accelerators, mnemonics and key
 * bindings. A stroke sent to the page is recorded in keys_at_page_. When that stroke reaches the
 * window handler again, take_returned yields its record and the window runs its own steps for it.
 * The accelerators for quitting and closing the window fire at once, alongside the page's copy.
 * free_menu_keys_from_text_bindings removes GtkTextView bindings whose keys belong to non-editing
 * menu items.
 */
#include "platform/gtk/key_routing_gtk.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/menu_layout.h"
#include "platform/gtk/menu_gtk.h"

namespace quorvel::gtk {

namespace {

// The menu items that a page can never hold back.
constexpr std::string_view kReservedActions[] = {"app.quit", "app.close-window"};

// Time, hardware keycode, modifier state and keyval together identify one press, so the copy that
// comes back can be matched to the one the page was given.
KeyStroke key_stroke(const GdkEventKey* event) {
  return {event->time, event->hardware_keycode, event->state, event->keyval};
}

}  // namespace

KeyRouting::KeyRouting(GtkWindow* window, WebKitWebView* view, std::function<bool()> page_alive)
    : window_(window), view_(view), page_alive_(std::move(page_alive)) {
  signals_.emplace_back(window, "key-press-event", &KeyRouting::on_window_key_press, this);
}

gboolean KeyRouting::on_window_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<KeyRouting*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  // A recorded stroke is not sent to the page afresh; it gets the window's usual steps instead.
  if (const auto returned = self->keys_at_page_.take_returned(key_stroke(event))) {
    // The view first, which tells WebKit that this copy is not a new key,
    // then what the window would have done with the key (a reserved key's
    // item ran already).
    if (gtk_window_propagate_key_event(window, event) || returned->reserved) return TRUE;
    // Once no widget took it, accelerators and mnemonics come next, then the window's key
    // bindings; TRUE in every case, so GTK's default handler does not run them a second time.
    if (gtk_window_activate_key(window, event)) return TRUE;
    gtk_bindings_activate_event(G_OBJECT(window), event);
    return TRUE;
  }
  GtkWidget* focus = gtk_window_get_focus(window);
  GtkWidget* view = GTK_WIDGET(self->view_);
  // Focus counts as the page's when it is the view itself or any widget inside it.
  const bool page_has_focus =
      focus != nullptr && (focus == view || gtk_widget_is_ancestor(focus, view));
  // GTK's own order, also while no live page could answer the key.
  if (!page_has_focus || !self->page_alive_()) return FALSE;
  const bool reserved = self->is_reserved_key(event);
  // Recorded before the view sees the key, so that a copy handed back afterwards can be found by
  // take_returned.
  self->keys_at_page_.given_to_page(key_stroke(event), reserved);
  gtk_window_propagate_key_event(window, event);
  // Quitting and closing the window do not wait for the page's word.
  if (reserved) gtk_window_activate_key(window, event);
  // TRUE keeps GTK's default window handling, which would run the accelerators before the focused
  // widget, from acting on this press.
  return TRUE;
}

bool KeyRouting::is_reserved_key(const GdkEventKey* event) const {
  GtkApplication* app = gtk_window_get_application(window_);
  if (app == nullptr) return false;
  // Only the default modifier mask is compared, so lock bits such as Caps Lock or Num Lock do not
  // stop a match. Keyvals are compared lowercased on both sides, so a keyval of Q compares equal
  // to q.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint keyval = gdk_keyval_to_lower(event->keyval);
  for (const std::string_view action : kReservedActions) {
    GStrvPtr accels(gtk_application_get_accels_for_action(app, std::string(action).c_str()));
    for (gchar** accel = accels.get(); accel != nullptr && *accel != nullptr; ++accel) {
      guint accel_key = 0;
      GdkModifierType accel_mods{};
      gtk_accelerator_parse(*accel, &accel_key, &accel_mods);
      // A key of 0 is an accelerator string that GTK could not parse, and it never matches.
      if (accel_key != 0 && gdk_keyval_to_lower(accel_key) == keyval &&
          static_cast<guint>(accel_mods) == modifiers) {
        return true;
      }
    }
  }
  return false;
}

void free_menu_keys_from_text_bindings(GtkApplication* app) {
  constexpr StandardRole kEditing[] = {StandardRole::undo,  StandardRole::redo,
                                       StandardRole::cut,   StandardRole::copy,
                                       StandardRole::paste, StandardRole::select_all};
  // The class reference is held while its binding set is edited and is released through
  // g_type_class_unref.
  GOwned<GtkTextViewClass, g_type_class_unref> text_view_class(
      static_cast<GtkTextViewClass*>(g_type_class_ref(GTK_TYPE_TEXT_VIEW)));
  // This binding set belongs to the GtkTextView class rather than to any one widget, so each
  // removal below holds for every text view.
  GtkBindingSet* bindings = gtk_binding_set_by_class(text_view_class.get());
  GStrvPtr actions(gtk_application_list_action_descriptions(app));
  for (gchar** action = actions.get(); action != nullptr && *action != nullptr; ++action) {
    bool editing = false;
    for (const StandardRole role : kEditing) {
      // An item counts as editing when its detailed name equals "app." plus one of the six editing
      // roles' action names; those items keep their bindings.
      editing = editing || std::string("app.") + std::string(standard_action_name(role)) == *action;
    }
    if (editing) continue;
    GStrvPtr accels(gtk_application_get_accels_for_action(app, *action));
    for (gchar** accel = accels.get(); accel != nullptr && *accel != nullptr; ++accel) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(*accel, &key, &modifiers);
      // Only keys that parsed are removed, each with the exact modifiers of the menu accelerator.
      if (key != 0) gtk_binding_entry_remove(bindings, key, modifiers);
    }
  }
}

}  // namespace quorvel::gtk
