#include "platform/gtk/diagnostics_gtk.h"

#include <glib.h>

#include <string>
#include <string_view>

#include "core/diagnostics.h"

namespace quorvel::gtk {

namespace {

void log_to_glib(std::string_view topic, std::string_view message) {
  const std::string text = std::string(topic) + ": " + std::string(message);
  const std::string topic_text(topic);
  const GLogField fields[] = {
      {"GLIB_DOMAIN", "quorvel", -1},
      {"PRIORITY", "7", -1},  // debug
      {"MESSAGE", text.c_str(), -1},
      {"QUORVEL_TOPIC", topic_text.c_str(), -1},
  };
  g_log_structured_array(G_LOG_LEVEL_DEBUG, fields, G_N_ELEMENTS(fields));
}

}  // namespace

void install_diagnostics_sink() {
  // GLib writes debug lines to stdout by default; the program's stdout is
  // for its --version and --help, so all of its log goes to stderr.
  g_log_writer_default_set_use_stderr(TRUE);
  diagnostics::set_sink(&log_to_glib);
}

}  // namespace quorvel::gtk
