#pragma once
// The custom menu items: every id with what choosing it does, in one table.
// The layout can name an item only through this table (checked when it is
// compiled) and the menu event handler dispatches through it, so adding an
// item means adding one row here, placing it in the layout and, for a new
// kind of action, one case in the handler.

#include <string_view>

namespace quorvel {

// What a custom item does when chosen (carried out by handle_menu_event).
enum class MenuAction {
  page_command,   // hands the id to the page as a page command
  print,          // prints the page of the main window
  close_window,   // asks the main window to close
  reload,         // reloads after a reachability check on a thread of its own
  zoom_in,        // one zoom step up
  zoom_out,       // one zoom step down
  zoom_reset,     // zoom back to 1.0
  open_settings,  // shows the service's settings page
  open_help,      // shows the service's manual
  open_support,   // shows the service's support page
  open_website,   // opens the service in the default browser
  check_updates,  // starts an interactive update check
};

struct MenuCommand {
  std::string_view id;
  MenuAction action;
};

// Every custom item, in menu order; each id once.
inline constexpr MenuCommand kMenuCommands[] = {
    {"check-updates", MenuAction::check_updates},
    {"settings", MenuAction::open_settings},
    {"new-tab", MenuAction::page_command},
    {"search", MenuAction::page_command},
    {"upload", MenuAction::page_command},
    {"close-tab", MenuAction::page_command},
    {"close-window", MenuAction::close_window},
    {"print", MenuAction::print},
    {"reload", MenuAction::reload},
    {"zoom-reset", MenuAction::zoom_reset},
    {"zoom-in", MenuAction::zoom_in},
    {"zoom-out", MenuAction::zoom_out},
    {"next-tab", MenuAction::page_command},
    {"prev-tab", MenuAction::page_command},
    {"tab-1", MenuAction::page_command},
    {"tab-2", MenuAction::page_command},
    {"tab-3", MenuAction::page_command},
    {"tab-4", MenuAction::page_command},
    {"tab-5", MenuAction::page_command},
    {"tab-6", MenuAction::page_command},
    {"tab-7", MenuAction::page_command},
    {"tab-8", MenuAction::page_command},
    {"tab-9", MenuAction::page_command},
    {"help", MenuAction::open_help},
    {"shortcuts", MenuAction::page_command},
    {"support", MenuAction::open_support},
    {"website", MenuAction::open_website},
};

// The table row of `id`, compared as a whole text byte for byte; nullptr for
// any other id.
constexpr const MenuCommand* find_menu_command(std::string_view id) {
  for (const auto& command : kMenuCommands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

// A custom item's id as the layout writes it: a literal that must be in the
// table, else the layout does not compile.
class MenuCommandId {
 public:
  // Implicit, so the layout reads as a list of literals.
  consteval MenuCommandId(const char* id) : id_(checked(id)) {}

  constexpr std::string_view text() const { return id_; }

 private:
  static consteval std::string_view checked(std::string_view id) {
    // Compares texts, never the row's address: g++ with UBSan cannot compare
    // an array element's address with null in a constant expression.
    for (const auto& command : kMenuCommands) {
      if (command.id == id) return id;
    }
    // Reaching the throw in a constant evaluation is the compile error.
    throw "not an id of kMenuCommands";
  }

  std::string_view id_;
};

}  // namespace quorvel
