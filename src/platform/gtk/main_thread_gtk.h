#pragma once
#include <glib.h>

#include "core/ports/main_thread.h"

namespace quorvel::gtk {

// Posts work to the default main context, which the GTK event loop runs.
class GtkMainThread final : public platform::MainThread {
 public:
  GtkMainThread();
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;

 private:
  GThread* main_thread_;
};

}  // namespace quorvel::gtk
