#pragma once
// The diagnostics sink of the GTK backend: GLib structured logging under the
// domain "quorvel" at debug level (G_MESSAGES_DEBUG=quorvel shows it).

namespace quorvel::gtk {

void install_diagnostics_sink();

}  // namespace quorvel::gtk
