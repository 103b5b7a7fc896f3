#include "platform/gtk/input_target_gtk.h"

#include <memory>
#include <string>

#include "platform/gtk/page_bridge_gtk.h"

namespace quorvel::gtk {

InputTarget::InputTarget(WebKitWebView* view)
    : view_(view), cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())) {
  signals_.emplace_back(view, "button-press-event", &InputTarget::on_button_press, this);
  signals_.emplace_back(view, "key-press-event", &InputTarget::on_key_press, this);
}

InputTarget::~InputTarget() {
  g_cancellable_cancel(cancellable_.get());
  signals_.clear();
}

gboolean InputTarget::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<InputTarget*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self->gate_.input();
    self->check(std::make_pair(event->x, event->y));
  }
  return FALSE;  // the page gets the press as usual
}

gboolean InputTarget::on_key_press(GtkWidget*, GdkEventKey*, gpointer data) {
  auto* self = static_cast<InputTarget*>(data);
  self->gate_.input();
  self->check(std::nullopt);
  return FALSE;  // the page and the menu get the key as usual
}

void InputTarget::check(std::optional<std::pair<double, double>> point) {
  // True when the input goes into a frame whose document we cannot reach:
  // one of another origin. A press goes where it points, a key where the
  // focus is. Run in our isolated world, so the page cannot change the
  // answer; the page answers before it acts on the input itself.
  static constexpr char kTargetInForeignFrame[] =
      "(function(x,y){var d=document;for(var i=0;i<32;i++){"
      "var e=x===null?d.activeElement:d.elementFromPoint(x,y);"
      "if(!e||(e.tagName!=='IFRAME'&&e.tagName!=='FRAME'))return false;"
      "var inner=null;try{inner=e.contentDocument;}catch(q){}"
      "if(!inner)return true;"
      "if(x!==null){var r=e.getBoundingClientRect();x-=r.left+e.clientLeft;y-=r.top+e.clientTop;}"
      "d=inner;}return true;})";
  std::string script = kTargetInForeignFrame;
  if (point) {
    // The page's CSS pixels: the view's pixels over the page zoom.
    const double zoom = webkit_web_view_get_zoom_level(view_);
    script += "(" + std::to_string(point->first / zoom) + "," +
              std::to_string(point->second / zoom) + ")";
  } else {
    script += "(null,null)";
  }
  focus_.known = false;
  const unsigned long long check = ++focus_.checks;
  struct Pending {
    InputTarget* target;
    unsigned long long check;
  };
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, kBridgeWorld, nullptr, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Pending> pending = CallbackBox<Pending>::take(data);
        GErrorOut error;
        auto value = GRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), result, error.out()));
        // Cancelled: the target is gone, touch nothing.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        FocusCheck& focus = pending->target->focus_;
        if (pending->check != focus.checks) return;  // a later input asked again
        focus.known = true;
        focus.in_foreign_frame =
            !(value && jsc_value_is_boolean(value.get()) && !jsc_value_to_boolean(value.get()));
        focus.foreign_since_document = focus.foreign_since_document || focus.in_foreign_frame;
      },
      CallbackBox<Pending>::make({this, check}));
}

}  // namespace quorvel::gtk
