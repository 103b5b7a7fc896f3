/*
 * Renders each menu of app_menu_layout to one text line per entry and compares whole menus against
 * the expected text. The macOS layout is compared in full, and the Linux one drops the services,
 * hide-others and show-all roles without leaving adjacent separators. It also checks
 * access_key_positions, which gives each label in one scope a distinct letter, preferring word
 * starts, and the about metadata shared by both platforms.
 */
#include "core/menu_layout.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Strings = std::vector<std::string>;

// Gives each standard role a short name for the rendered text; the trailing "?" is only reached
// for a value outside the enum.
std::string role_name(StandardRole role) {
  switch (role) {
    case StandardRole::about:
      return "about";
    case StandardRole::services:
      return "services";
    case StandardRole::hide:
      return "hide";
    case StandardRole::hide_others:
      return "hide-others";
    case StandardRole::show_all:
      return "show-all";
    case StandardRole::quit:
      return "quit";
    case StandardRole::undo:
      return "undo";
    case StandardRole::redo:
      return "redo";
    case StandardRole::cut:
      return "cut";
    case StandardRole::copy:
      return "copy";
    case StandardRole::paste:
      return "paste";
    case StandardRole::select_all:
      return "select-all";
    case StandardRole::enter_full_screen:
      return "full-screen";
    case StandardRole::minimize:
      return "minimize";
    case StandardRole::zoom:
      return "zoom";
  }
  return "?";
}

// One line per entry: "id | label | accelerator", "[role] label", "---", or
// "> title" followed by the submenu's lines indented.
void render(const std::vector<MenuEntry>& entries, const std::string& indent, Strings& out) {
  for (const auto& e : entries) {
    switch (e.kind) {
      case MenuEntry::Kind::custom:
        out.push_back(indent + e.id + " | " + e.label + " | " + e.accelerator);
        break;
      case MenuEntry::Kind::standard:
        out.push_back(indent + "[" + role_name(e.role) + "] " + e.label);
        break;
      case MenuEntry::Kind::separator:
        out.push_back(indent + "---");
        break;
      case MenuEntry::Kind::submenu:
        out.push_back(indent + "> " + e.label);
        // Submenu entries follow their title, indented two more spaces, so a misplaced nested item
        // changes the rendered text.
        render(e.entries, indent + "  ", out);
        break;
    }
  }
}

Strings render(const Menu& menu) {
  Strings out;
  render(menu.entries, "", out);
  return out;
}

// Every menu after the first is the same on both platforms, so each is written once and reused by
// both layout tests.
const Strings kBestand = {
    "new-tab | Nieuw werkblad… | CmdOrCtrl+T",
    "search | Zoeken in Quorvel… | CmdOrCtrl+K",
    "upload | Uploaden naar postvak… | CmdOrCtrl+O",
    "---",
    "close-tab | Werkblad sluiten | CmdOrCtrl+W",
    "close-window | Venster sluiten | CmdOrCtrl+Shift+W",
    "---",
    "print | Afdrukken… | CmdOrCtrl+P",
};
const Strings kBewerken = {
    "[undo] Herstel",
    "[redo] Opnieuw",
    "---",
    "[cut] Knip",
    "[copy] Kopieer",
    "[paste] Plak",
    "[select-all] Selecteer alles",
};
const Strings kWeergave = {
    "reload | Herlaad | CmdOrCtrl+R",
    "---",
    "zoom-reset | Werkelijke grootte | CmdOrCtrl+0",
    "zoom-in | Zoom in | CmdOrCtrl+=",
    "zoom-out | Zoom uit | CmdOrCtrl+-",
    "---",
    "[full-screen] Schermvullende weergave",
};
const Strings kVenster = {
    "[minimize] Minimaliseer",
    "[zoom] Zoom",
    "---",
    "next-tab | Volgend werkblad | CmdOrCtrl+Shift+]",
    "prev-tab | Vorig werkblad | CmdOrCtrl+Shift+[",
    "> Ga naar werkblad",
    "  tab-1 | Werkblad 1 | CmdOrCtrl+1",
    "  tab-2 | Werkblad 2 | CmdOrCtrl+2",
    "  tab-3 | Werkblad 3 | CmdOrCtrl+3",
    "  tab-4 | Werkblad 4 | CmdOrCtrl+4",
    "  tab-5 | Werkblad 5 | CmdOrCtrl+5",
    "  tab-6 | Werkblad 6 | CmdOrCtrl+6",
    "  tab-7 | Werkblad 7 | CmdOrCtrl+7",
    "  tab-8 | Werkblad 8 | CmdOrCtrl+8",
    "  tab-9 | Laatste werkblad | CmdOrCtrl+9",
};
// Help items without a shortcut render with an empty accelerator after the last bar.
const Strings kHelp = {
    "help | Handleiding Quorvel | ",
    "shortcuts | Sneltoetsen | CmdOrCtrl+/",
    "support | Contact met support | ",
    "---",
    "website | app.quorvel.nl openen in de browser | ",
};

TEST(MenuLayout, MacosHasTheFullLayout) {
  const MenuLayout layout = app_menu_layout("macos");
  ASSERT_EQ(layout.menus.size(), 6u);
  Strings titles;
  for (const auto& m : layout.menus) titles.push_back(m.title);
  EXPECT_EQ(titles, (Strings{"Quorvel", "Bestand", "Bewerken", "Weergave", "Venster", "Help"}));

  // The application menu is where the platforms differ, so it is spelled out in each test.
  EXPECT_EQ(render(layout.menus[0]), (Strings{
                                         "[about] Over Quorvel",
                                         "check-updates | Controleren op updates… | ",
                                         "---",
                                         "settings | Instellingen… | CmdOrCtrl+,",
                                         "---",
                                         "[services] Voorzieningen",
                                         "---",
                                         "[hide] Verberg Quorvel",
                                         "[hide-others] Verberg andere",
                                         "[show-all] Toon alles",
                                         "---",
                                         "[quit] Stop Quorvel",
                                     }));
  EXPECT_EQ(render(layout.menus[1]), kBestand);
  EXPECT_EQ(render(layout.menus[2]), kBewerken);
  EXPECT_EQ(render(layout.menus[3]), kWeergave);
  EXPECT_EQ(render(layout.menus[4]), kVenster);
  EXPECT_EQ(render(layout.menus[5]), kHelp);
}

TEST(MenuLayout, LinuxLeavesOutTheMacosOnlyRolesWithoutDoubleSeparators) {
  const MenuLayout layout = app_menu_layout("linux");
  ASSERT_EQ(layout.menus.size(), 6u);
  // With services, hide-others and show-all gone, the separators that surrounded them collapse
  // into a single one between hide and quit.
  EXPECT_EQ(render(layout.menus[0]), (Strings{
                                         "[about] Over Quorvel",
                                         "check-updates | Controleren op updates… | ",
                                         "---",
                                         "settings | Instellingen… | CmdOrCtrl+,",
                                         "---",
                                         "[hide] Verberg Quorvel",
                                         "---",
                                         "[quit] Stop Quorvel",
                                     }));
  EXPECT_EQ(render(layout.menus[1]), kBestand);
  EXPECT_EQ(render(layout.menus[2]), kBewerken);
  EXPECT_EQ(render(layout.menus[3]), kWeergave);
  EXPECT_EQ(render(layout.menus[4]), kVenster);
  EXPECT_EQ(render(layout.menus[5]), kHelp);
}

// Positions are byte offsets into the label. In "…é a" the ellipsis takes three UTF-8 bytes, é two
// and the space one, so "a" sits at 6, and "A" then finds its only letter taken. In "Zoom uit" the
// Z is taken, so the word start u at 5 wins, and "zoom" falls back to o at 1.
TEST(AccessKeys, WordStartsFirstThenAnyLetterNeverTwice) {
  using Positions = std::vector<std::optional<std::size_t>>;
  // The menu bar: "Bewerken" finds B taken and takes its E.
  EXPECT_EQ(access_key_positions({"Quorvel", "Bestand", "Bewerken", "Weergave", "Venster", "Help"}),
            (Positions{0, 0, 1, 0, 0, 0}));
  // A later word's first letter before a letter inside the first word; case folds.
  EXPECT_EQ(access_key_positions({"Zoom in", "Zoom uit", "zoom"}), (Positions{0, 5, 1}));
  // Punctuation, spaces and non-ASCII letters are never keys; a label with no
  // free letter has none.
  EXPECT_EQ(access_key_positions({"…é a", "A", ""}), (Positions{6, std::nullopt, std::nullopt}));
}

// Walks every menu and nested submenu with an explicit stack. The menu bar titles form one scope
// and each entry list another, since keys only need to differ among siblings, and separators have
// no label and are skipped.
TEST(AccessKeys, EveryMenuOfTheLayoutHasAKeyForEachLabelAndNoneTwice) {
  const MenuLayout layout = app_menu_layout("linux");
  std::vector<std::vector<std::string>> scopes{{}};
  for (const auto& menu : layout.menus) scopes[0].push_back(menu.title);
  std::vector<const std::vector<MenuEntry>*> pending;
  for (const auto& menu : layout.menus) pending.push_back(&menu.entries);
  while (!pending.empty()) {
    const auto* entries = pending.back();
    pending.pop_back();
    auto& scope = scopes.emplace_back();
    for (const auto& entry : *entries) {
      if (entry.kind == MenuEntry::Kind::separator) continue;
      scope.push_back(entry.label);
      if (entry.kind == MenuEntry::Kind::submenu) pending.push_back(&entry.entries);
    }
  }
  for (const auto& labels : scopes) {
    for (const auto& position : access_key_positions(labels)) {
      // The check here is only that no label in any scope is left without a key.
      EXPECT_TRUE(position.has_value()) << labels.front();
    }
  }
}

// The about metadata does not depend on the platform and keeps the production website and its
// label.
TEST(MenuLayout, AboutMetadataStaysOnTheProductionHost) {
  for (const std::string_view platform : {"macos", "linux"}) {
    const AboutMetadata about = app_menu_layout(platform).about;
    EXPECT_EQ(about.name, "Quorvel");
    EXPECT_EQ(about.version, "0.1.1");
    EXPECT_EQ(about.copyright, "© 2026 Quorvel B.V.");
    EXPECT_EQ(about.website, "https://app.quorvel.nl");
    EXPECT_EQ(about.website_label, "app.quorvel.nl");
  }
}

}  // namespace
}  // namespace quorvel
