#pragma once
// Where the user's input goes. Every press and key on the view counts for the
// `UserInputGate` (a hand-out needs one), and the page tells, from our
// isolated world, whether the input went into a frame of another site.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/navigation.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class InputTarget {
 public:
  explicit InputTarget(WebKitWebView* view);
  ~InputTarget();
  InputTarget(const InputTarget&) = delete;
  InputTarget& operator=(const InputTarget&) = delete;

  UserInputGate& gate() { return gate_; }

  // True when the last press or key may have gone into a frame of another
  // site: it did, or the page has not answered yet. Until the first input
  // nothing is in doubt.
  bool last_input_may_be_foreign() const { return !focus_.known || focus_.in_foreign_frame; }

  // True when, since the window's document came, a press or key may have
  // gone into a frame of another site. WebKit lets such a frame send the top
  // to another site (about: and the local page too) at any later time, with
  // no gesture left.
  bool foreign_frame_had_input() const {
    return focus_.foreign_since_document || last_input_may_be_foreign();
  }

  // The main frame committed a new document.
  void document_changed() { focus_.foreign_since_document = false; }

 private:
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);

  // Asks the page whether the input that just came goes into a frame of
  // another site: a press at `point` (view pixels), else a key (the focus).
  void check(std::optional<std::pair<double, double>> point);

  WebKitWebView* view_;
  GRef<GCancellable> cancellable_;  // the page's pending answers
  std::vector<ScopedSignal> signals_;
  UserInputGate gate_;
  struct FocusCheck {
    bool known = true;
    bool in_foreign_frame = false;
    bool foreign_since_document = false;
    unsigned long long checks = 0;
  } focus_;
};

}  // namespace quorvel::gtk
