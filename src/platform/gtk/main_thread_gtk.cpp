/*
 * Remembers the constructing thread as the main thread and hands posted tasks to
 * invoke_on_default_context.
 */
#include "platform/gtk/main_thread_gtk.h"

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

GtkMainThread::GtkMainThread() : main_thread_(g_thread_self()) {}

void GtkMainThread::post(std::function<void()> task) { invoke_on_default_context(std::move(task)); }

bool GtkMainThread::is_main_thread() const { return g_thread_self() == main_thread_; }

}  // namespace quorvel::gtk
