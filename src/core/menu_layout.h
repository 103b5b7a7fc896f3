#pragma once
// The Dutch menu bar as data: six menus, every entry in order. The backend
// draws it; menu events come back as the custom items' ids, which are those
// of the command table (core/menu_commands.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/menu_commands.h"

namespace quorvel {

// Items the menu facility carries out by itself; the shell gives them only
// their label.
enum class StandardRole {
  about,
  services,
  hide,
  hide_others,
  show_all,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  enter_full_screen,
  minimize,
  zoom,
};

struct MenuEntry {
  enum class Kind { custom, standard, separator, submenu };

  Kind kind = Kind::separator;
  std::string id;                           // custom items
  std::string label;                        // custom and standard items; the submenu's title
  std::string accelerator;                  // custom items, e.g. "CmdOrCtrl+Shift+]"; "" = none
  StandardRole role = StandardRole::about;  // standard items
  std::vector<MenuEntry> entries;           // submenus

  static MenuEntry custom(MenuCommandId id, std::string label, std::string accelerator = {});
  static MenuEntry standard(StandardRole role, std::string label);
  static MenuEntry separator();
  static MenuEntry submenu(std::string title, std::vector<MenuEntry> entries);
};

struct Menu {
  std::string title;
  std::vector<MenuEntry> entries;
};

// What the standard About item shows.
struct AboutMetadata {
  std::string name;
  std::string version;
  std::string copyright;
  std::string website;        // the production service origin
  std::string website_label;  // its bare host name
};

struct MenuLayout {
  std::vector<Menu> menus;
  AboutMetadata about;
};

inline constexpr std::string_view kCopyrightNotice = "© 2026 Quorvel B.V.";

// The layout for a platform name ("macos" or "linux"). On linux the
// macOS-only roles (Services, Hide Others, Show All) are left out, and the
// separators they leave behind are merged so no two lines follow each other.
MenuLayout app_menu_layout(std::string_view platform);

// Whether `role` exists on the platform's menu facility.
bool role_available(StandardRole role, std::string_view platform);

// The access keys (Alt+key) of labels shown side by side, as toolkits that
// underline one letter want them: for each label the byte offset of an ASCII
// letter or digit, no two labels on the same key (case-insensitive). The
// first letter of a word is preferred, then any other; earlier labels choose
// first. nullopt when every letter of a label is taken.
std::vector<std::optional<std::size_t>> access_key_positions(
    const std::vector<std::string>& labels);

}  // namespace quorvel
