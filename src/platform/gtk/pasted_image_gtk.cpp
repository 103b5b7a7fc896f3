/*
 * Pastes a clipboard image into the page in place of the engine's own paste. Each time the
 * clipboard's owner changes, it requests the list of targets and stores in the shared State
 * whether `clipboard_holds_only_an_image` accepts them. A paste key pressed while that flag is set
 * is taken from the view, and the image is requested, saved as PNG, base64-encoded and handed to
 * the page through `pasted_image_script`. Both asynchronous answers carry only a `weak_ptr` to
 * State, so an answer that arrives after the ImagePaste is destroyed does nothing.
 */
#include "platform/gtk/pasted_image_gtk.h"

#include <string>

#include "core/pasted_image.h"

namespace quorvel::gtk {

namespace {

using StateBox = CallbackBox<std::weak_ptr<void>>;

// Modifiers are masked with GTK's default mask, so Caps Lock or Num Lock does not matter, but the
// rest must match exactly: Ctrl+Shift+V gives CONTROL|SHIFT, which matches neither case. Lowering
// the keyval lets Caps-Lock-plus-Ctrl+V, which reports 'V', still count.
bool is_paste_key(const GdkEventKey* event) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  return (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_v) ||
         (modifiers == GDK_SHIFT_MASK && (key == GDK_KEY_Insert || key == GDK_KEY_KP_Insert));
}

}  // namespace

ImagePaste::ImagePaste(WebKitWebView* view)
    : clipboard_(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD)),
      state_(std::make_shared<State>(State{view})) {
  signals_.emplace_back(clipboard_, "owner-change", &ImagePaste::on_owner_change, this);
  signals_.emplace_back(view, "key-press-event", &ImagePaste::on_key_press, this);
  // Sets the flag for a clipboard that already holds an image before any owner change arrives.
  check_clipboard();
}

void ImagePaste::on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) {
  static_cast<ImagePaste*>(data)->check_clipboard();
}

void ImagePaste::check_clipboard() {
  // GTK calls back exactly once, also when there is nothing to read.
  gtk_clipboard_request_targets(
      clipboard_,
      +[](GtkClipboard*, GdkAtom* atoms, gint n_atoms, gpointer data) {
        // Locking the carried weak pointer fails once State is gone, and the answer is then
        // dropped.
        const std::shared_ptr<void> alive = StateBox::take(data)->lock();
        if (!alive) return;
        std::vector<std::string> targets;
        for (gint i = 0; i < n_atoms; ++i) {
          GCharPtr name(gdk_atom_name(atoms[i]));
          // Atoms without a name are skipped rather than added as empty targets.
          if (name) targets.emplace_back(name.get());
        }
        // The flag is overwritten on every answer, so a later clipboard with text clears it again.
        static_cast<State*>(alive.get())->image_only = clipboard_holds_only_an_image(targets);
      },
      StateBox::make(std::weak_ptr<void>(state_)));
}

gboolean ImagePaste::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ImagePaste*>(data);
  // FALSE lets the view handle the key the usual way.
  if (!self->state_->image_only || !is_paste_key(event)) return FALSE;
  gtk_clipboard_request_image(
      self->clipboard_,
      +[](GtkClipboard*, GdkPixbuf* image, gpointer box) {
        const std::shared_ptr<void> alive = StateBox::take(box)->lock();
        // A missing image pastes nothing; the key has already been taken by the TRUE returned
        // below.
        if (!alive || image == nullptr) return;
        gchar* raw_png = nullptr;
        gsize size = 0;
        if (!gdk_pixbuf_save_to_buffer(image, &raw_png, &size, "png", nullptr, nullptr)) return;
        // The PNG buffer is owned from here on, so it is freed on every path out of the callback.
        const GCharPtr png(raw_png);
        const GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(png.get()), size));
        const std::string script = pasted_image_script(base64.get());
        // No cancellable and no completion callback are passed, and the script's result is not
        // read.
        webkit_web_view_evaluate_javascript(static_cast<State*>(alive.get())->view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      },
      StateBox::make(std::weak_ptr<void>(self->state_)));
  // The key is taken at once, even though the image arrives later.
  return TRUE;
}

}  // namespace quorvel::gtk
