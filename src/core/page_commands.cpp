/*
 * Builds the script that hands a command to the main window's page and posts it there. The script
 * is wrapped so that it runs only in a page of the service or local origin, and a window that
 * shows another document is sent to the start page instead.
 */
#include "core/page_commands.h"

#include "core/build_config.h"
#include "core/desktop.h"
#include "core/diagnostics.h"
#include "core/navigation.h"
#include "core/service_config.h"
#include "core/text.h"

namespace quorvel {

// The command travels as the JSON argument c, so its text cannot end the script early; the
// fallback sits in the else branch and can read c too.
std::string page_command_script(std::string_view command, std::string_view fallback) {
  std::string script =
      "(function(c){if(window.__qvDesktopBridge){window.dispatchEvent(new "
      "CustomEvent('qv:desktop-command',{detail:c}));}else{";
  script.append(fallback);
  script.append("}})(");
  script.append(json_string_literal(command));
  script.append(")");
  return script;
}

void send_page_command(Desktop& desktop, std::string_view command, std::string_view fallback) {
  const std::string origin = origin_string(desktop.state.service_url);
  desktop.with_main_window(
      [script = own_page_only(page_command_script(command, fallback), origin),
       start = origin + std::string(kStartPath)](platform::MainWindow& window) {
        if (window.shows_own_page()) {
          window.evaluate_script(script);
        } else {
          // A document that is not ours gets no commands; the user gets the
          // service back instead.
          diagnostics::debug("menu",
                             "page command not sent: the window shows no page of ours; "
                             "loading the start page");
          window.load_uri(start);
        }
      });
}

}  // namespace quorvel
