#include "platform/gtk/main_thread_gtk.h"

#include <memory>

namespace quorvel::gtk {

GtkMainThread::GtkMainThread() : main_thread_(g_thread_self()) {}

void GtkMainThread::post(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkMainThread::is_main_thread() const { return g_thread_self() == main_thread_; }

}  // namespace quorvel::gtk
