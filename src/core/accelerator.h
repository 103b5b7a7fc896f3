#pragma once
// A menu item's keyboard shortcut as the layout writes it ("CmdOrCtrl+Shift+]"),
// parsed once here; each backend only spells the parsed value in its own form.

#include <optional>
#include <string_view>

namespace quorvel {

struct Accelerator {
  bool command_or_control = false;  // "CmdOrCtrl": Command on macOS, Control elsewhere
  bool control = false;             // "Ctrl": Control on every platform
  bool shift = false;
  bool alt = false;
  char key = 0;  // a lower-case letter, a digit, or one of , = - / [ ]

  bool operator==(const Accelerator&) const = default;
};

// Parses modifiers joined by "+" ("CmdOrCtrl" or "CommandOrControl", "Ctrl"
// or "Control", "Shift", "Alt"; names are case-sensitive) followed by one
// key. Letters are case-insensitive. Empty or unparsable text gives nullopt:
// the item then has no shortcut.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace quorvel
