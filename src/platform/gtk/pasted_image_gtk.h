#pragma once
// Pasting a screenshot into the page (core/pasted_image.h): while the
// clipboard holds only a raw image, the paste key (Ctrl+V, Shift+Insert) in
// the page is the shell's: it reads the image, encodes it as PNG and hands it
// to the focused element as a browser's paste of an image file. The page
// gets no keydown for that key (the engine never sees it). Any other
// clipboard is pasted by the engine as before.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class ImagePaste {
 public:
  explicit ImagePaste(WebKitWebView* view);
  ImagePaste(const ImagePaste&) = delete;
  ImagePaste& operator=(const ImagePaste&) = delete;

 private:
  // What the clipboard's answers, which come later and have no cancellable,
  // may still reach: gone with us.
  struct State {
    WebKitWebView* view;
    bool image_only = false;
  };

  static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  void check_clipboard();

  GtkClipboard* clipboard_;  // GTK's, for the display
  std::shared_ptr<State> state_;
  std::vector<ScopedSignal> signals_;
};

}  // namespace quorvel::gtk
