#pragma once
// Texts compiled into the program from resources/ and frontend/ (generated
// by cmake/EmbedText.cmake; the bytes are exactly those of the files).

#include <string_view>

namespace quorvel::embedded {

// The page script injected into every document of the main window; holds the
// placeholder __QV_CONFIG__ once.
std::string_view bridge_script();
// The command-bridge shim for the page's own world and its relay in the
// isolated world.
std::string_view page_runtime_main();
std::string_view page_runtime_relay();
// The watch on script dialogs: the page-world announcements and the
// isolated-world half that passes them on (every frame).
std::string_view dialog_calls();
std::string_view dialog_watch();
// The SHA-256 (hex) of the local start page's script's exact bytes (the
// script itself is served from the program's resources).
std::string_view splash_js_sha256_hex();

}  // namespace quorvel::embedded
