/*
 * Runs one stored callback once on the default main context after a delay. source_ is kept so that
 * stop(), which start and the destructor also call, can destroy the source before it fires.
 */
#include "platform/gtk/main_loop_timer_gtk.h"

#include <utility>

namespace quorvel::gtk {

void MainLoopTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  stop();
  fire_ = std::move(fire);
  source_.reset(g_timeout_source_new(static_cast<guint>(delay.count())));
  g_source_set_callback(
      source_.get(),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<MainLoopTimer*>(data);
        // Done before it runs: what it does may start the timer again.
        const std::function<void()> task = std::move(self->fire_);
        // Clearing source_ here means running() is false inside the callback, and stop() does not
        // destroy a source that is already dispatching.
        self->source_.reset();
        task();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(source_.get(), nullptr);
}

void MainLoopTimer::stop() {
  if (source_) g_source_destroy(source_.get());
  source_.reset();
  fire_ = nullptr;
}

}  // namespace quorvel::gtk
