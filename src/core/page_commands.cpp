#include "core/page_commands.h"

#include "core/desktop.h"
#include "core/text.h"

namespace quorvel {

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
  desktop.with_main_window([script = page_command_script(command, fallback)](
                               platform::MainWindow& window) { window.evaluate_script(script); });
}

}  // namespace quorvel
