#pragma once
// Debug diagnostics: why a rule refused something or a dropped error was
// dropped. Off unless the backend installs a sink (the GTK backend logs them
// under the GLib domain "quorvel" at debug level, shown with
// G_MESSAGES_DEBUG=quorvel). Messages name the rule and the kind of thing
// refused, never page contents, paths from pages or tokens.

#include <string_view>

namespace quorvel::diagnostics {

using Sink = void (*)(std::string_view topic, std::string_view message);

// Installed once at start-up, before the first window; nullptr turns it off.
void set_sink(Sink sink);

// `topic` names the area ("navigation", "download", "bridge", …).
void debug(std::string_view topic, std::string_view message);

}  // namespace quorvel::diagnostics
