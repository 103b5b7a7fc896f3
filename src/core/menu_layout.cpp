/*
 * Describes the menu bar as a tree of MenuEntry values. full_layout writes every menu as macOS
 * shows it, and app_menu_layout then prunes the roles a platform lacks through for_platform and
 * adds the About data. The custom factories take a MenuCommandId, so each id literal in the layout
 * is checked against the command table at compile time. access_key_positions serves toolkits that
 * underline an access key.
 */
#include "core/menu_layout.h"

#include "core/build_config.h"

namespace quorvel {

MenuEntry MenuEntry::custom(MenuCommandId id, std::string label, std::string accelerator) {
  MenuEntry e;
  e.kind = Kind::custom;
  e.id = std::string(id.text());
  e.label = std::move(label);
  e.accelerator = std::move(accelerator);
  return e;
}

MenuEntry MenuEntry::standard(StandardRole role, std::string label) {
  MenuEntry e;
  e.kind = Kind::standard;
  e.role = role;
  e.label = std::move(label);
  return e;
}

// A default MenuEntry already has Kind::separator and nothing else set.
MenuEntry MenuEntry::separator() { return MenuEntry{}; }

MenuEntry MenuEntry::submenu(std::string title, std::vector<MenuEntry> entries) {
  MenuEntry e;
  e.kind = Kind::submenu;
  e.label = std::move(title);
  e.entries = std::move(entries);
  return e;
}

bool role_available(StandardRole role, std::string_view platform) {
  // macOS offers every role; elsewhere only Services, Hide Others and Show All are missing, so
  // Hide and the rest stay.
  if (platform == "macos") return true;
  return role != StandardRole::services && role != StandardRole::hide_others &&
         role != StandardRole::show_all;
}

std::vector<std::optional<std::size_t>> access_key_positions(
    const std::vector<std::string>& labels) {
  // Only ASCII is folded and only ASCII letters and digits are usable, so the bytes of a UTF-8
  // accented letter never become a key.
  auto fold = [](char c) -> char {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  auto usable = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  std::string taken;
  std::vector<std::optional<std::size_t>> positions;
  for (const auto& label : labels) {
    std::optional<std::size_t> chosen;
    // Two passes: the first accepts only a byte at the label's start or after a space, the second
    // any usable byte. A key found in the first pass ends the search.
    for (const bool word_start_only : {true, false}) {
      for (std::size_t i = 0; i < label.size() && !chosen; ++i) {
        const char c = label[i];
        // Example: "Bestand" then "Bewerken". "Bestand" takes "b" at 0. In "Bewerken" the "B" is
        // taken and no later word starts, so the second pass takes "e" at 1.
        if (!usable(c) || taken.find(fold(c)) != std::string::npos) continue;
        if (word_start_only && i > 0 && label[i - 1] != ' ') continue;
        chosen = i;
      }
      if (chosen) break;
    }
    // Keys are recorded folded, so a later "B" and "b" count as the same key.
    if (chosen) taken += fold(label[*chosen]);
    positions.push_back(chosen);
  }
  return positions;
}

namespace {

using R = StandardRole;

std::vector<Menu> full_layout() {
  const std::string product(kProductName);

  // Each literal here goes through MenuCommandId's consteval constructor, so a misspelled id stops
  // compilation instead of producing a dead item.
  constexpr MenuCommandId kWorksheetIds[] = {"tab-1", "tab-2", "tab-3", "tab-4", "tab-5",
                                             "tab-6", "tab-7", "tab-8", "tab-9"};
  std::vector<MenuEntry> worksheets;
  for (int n = 1; n <= 9; ++n) {
    const std::string digit = std::to_string(n);
    // Items 1 to 8 read "Werkblad n" and item 9 reads "Laatste werkblad". Each takes its digit as
    // accelerator, from "CmdOrCtrl+1" to "CmdOrCtrl+9".
    worksheets.push_back(MenuEntry::custom(kWorksheetIds[n - 1],
                                           n == 9 ? "Laatste werkblad" : "Werkblad " + digit,
                                           "CmdOrCtrl+" + digit));
  }

  return {
      {product,
       {
           MenuEntry::standard(R::about, "Over " + product),
           MenuEntry::custom("check-updates", "Controleren op updates…"),
           MenuEntry::separator(),
           MenuEntry::custom("settings", "Instellingen…", "CmdOrCtrl+,"),
           MenuEntry::separator(),
           MenuEntry::standard(R::services, "Voorzieningen"),
           MenuEntry::separator(),
           MenuEntry::standard(R::hide, "Verberg " + product),
           MenuEntry::standard(R::hide_others, "Verberg andere"),
           MenuEntry::standard(R::show_all, "Toon alles"),
           MenuEntry::separator(),
           MenuEntry::standard(R::quit, "Stop " + product),
       }},
      {"Bestand",
       {
           MenuEntry::custom("new-tab", "Nieuw werkblad…", "CmdOrCtrl+T"),
           MenuEntry::custom("search", "Zoeken in " + product + "…", "CmdOrCtrl+K"),
           MenuEntry::custom("upload", "Uploaden naar postvak…", "CmdOrCtrl+O"),
           MenuEntry::separator(),
           MenuEntry::custom("close-tab", "Werkblad sluiten", "CmdOrCtrl+W"),
           MenuEntry::custom("close-window", "Venster sluiten", "CmdOrCtrl+Shift+W"),
           MenuEntry::separator(),
           MenuEntry::custom("print", "Afdrukken…", "CmdOrCtrl+P"),
       }},
      {"Bewerken",
       {
           MenuEntry::standard(R::undo, "Herstel"),
           MenuEntry::standard(R::redo, "Opnieuw"),
           MenuEntry::separator(),
           MenuEntry::standard(R::cut, "Knip"),
           MenuEntry::standard(R::copy, "Kopieer"),
           MenuEntry::standard(R::paste, "Plak"),
           MenuEntry::standard(R::select_all, "Selecteer alles"),
       }},
      {"Weergave",
       {
           MenuEntry::custom("reload", "Herlaad", "CmdOrCtrl+R"),
           MenuEntry::separator(),
           MenuEntry::custom("zoom-reset", "Werkelijke grootte", "CmdOrCtrl+0"),
           MenuEntry::custom("zoom-in", "Zoom in", "CmdOrCtrl+="),
           MenuEntry::custom("zoom-out", "Zoom uit", "CmdOrCtrl+-"),
           MenuEntry::separator(),
           MenuEntry::standard(R::enter_full_screen, "Schermvullende weergave"),
       }},
      {"Venster",
       {
           MenuEntry::standard(R::minimize, "Minimaliseer"),
           MenuEntry::standard(R::zoom, "Zoom"),
           MenuEntry::separator(),
           MenuEntry::custom("next-tab", "Volgend werkblad", "CmdOrCtrl+Shift+]"),
           MenuEntry::custom("prev-tab", "Vorig werkblad", "CmdOrCtrl+Shift+["),
           MenuEntry::submenu("Ga naar werkblad", std::move(worksheets)),
       }},
      {"Help",
       {
           MenuEntry::custom("help", "Handleiding " + product),
           MenuEntry::custom("shortcuts", "Sneltoetsen", "CmdOrCtrl+/"),
           MenuEntry::custom("support", "Contact met support"),
           MenuEntry::separator(),
           MenuEntry::custom("website", std::string(kBuiltinServiceHost) + " openen in de browser"),
       }},
  };
}

// Drops the entries the platform lacks, then the separators that would stand
// at an edge of the menu or right after another one.
std::vector<MenuEntry> for_platform(std::vector<MenuEntry> entries, std::string_view platform) {
  std::vector<MenuEntry> kept;
  for (auto& entry : entries) {
    if (entry.kind == MenuEntry::Kind::standard && !role_available(entry.role, platform)) continue;
    // Submenus are pruned recursively by the same rules, before the separator test below.
    if (entry.kind == MenuEntry::Kind::submenu) {
      entry.entries = for_platform(std::move(entry.entries), platform);
    }
    // Example for the product menu on linux: after "Instellingen…" come a separator, the dropped
    // Services and another separator. The second separator is skipped because the last kept entry
    // is already one. Hide's group keeps only Hide, then its separator and Quit.
    if (entry.kind == MenuEntry::Kind::separator &&
        (kept.empty() || kept.back().kind == MenuEntry::Kind::separator)) {
      continue;
    }
    kept.push_back(std::move(entry));
  }
  // A separator still at the end after the loop is removed, so no menu ends in a line.
  if (!kept.empty() && kept.back().kind == MenuEntry::Kind::separator) kept.pop_back();
  return kept;
}

}  // namespace

MenuLayout app_menu_layout(std::string_view platform) {
  MenuLayout layout;
  layout.menus = full_layout();
  // On macOS every role is available, so the layout is returned unpruned.
  if (platform != "macos") {
    for (auto& menu : layout.menus) menu.entries = for_platform(std::move(menu.entries), platform);
  }
  layout.about =
      AboutMetadata{std::string(kProductName), std::string(kVersion), std::string(kCopyrightNotice),
                    std::string(kBuiltinServiceUrl), std::string(kBuiltinServiceHost)};
  return layout;
}

}  // namespace quorvel
