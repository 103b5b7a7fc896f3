#pragma once
// The one way the shell hands a command to the page of the main window: a
// "qv:desktop-command" event for pages that set window.__qvDesktopBridge,
// the caller's fallback statements for every other page.

#include <string>
#include <string_view>

namespace quorvel {

struct Desktop;

// The delivery script. `fallback` is inserted unchanged and must be a complete
// statement list (or empty); `command` travels as a JSON string literal.
std::string page_command_script(std::string_view command, std::string_view fallback);

// Posts the delivery script to the main window's web view and returns at once.
// A window that shows a document not of the service or local origin gets no
// command: it is sent to the start path instead. Callable from any thread;
// nothing happens when there is no main window.
void send_page_command(Desktop& desktop, std::string_view command, std::string_view fallback);

}  // namespace quorvel
