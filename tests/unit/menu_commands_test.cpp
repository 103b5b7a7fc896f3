/*
 * Ties the menu layout to the command table. It gathers the custom item ids from every menu and
 * submenu of a platform's layout and checks that both layouts place exactly as many items as
 * kMenuCommands has rows, each found by find_menu_command under its own id. On macOS it also
 * checks that each row is placed exactly once.
 */
#include "core/menu_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/menu_layout.h"

namespace quorvel {
namespace {

void collect_custom_ids(const std::vector<MenuEntry>& entries, std::vector<std::string>& ids) {
  for (const auto& entry : entries) {
    if (entry.kind == MenuEntry::Kind::custom) ids.push_back(entry.id);
    // Submenus are walked recursively, so nested items such as the tab shortcuts are counted as
    // well.
    if (entry.kind == MenuEntry::Kind::submenu) collect_custom_ids(entry.entries, ids);
  }
}

std::vector<std::string> custom_ids(std::string_view platform) {
  std::vector<std::string> ids;
  for (const auto& menu : app_menu_layout(platform).menus) collect_custom_ids(menu.entries, ids);
  return ids;
}

TEST(MenuCommands, EveryCustomItemOfBothLayoutsHasAHandler) {
  for (const std::string_view platform : {"macos", "linux"}) {
    const auto ids = custom_ids(platform);
    EXPECT_EQ(ids.size(), std::size(kMenuCommands)) << platform;
    for (const auto& id : ids) {
      const MenuCommand* command = find_menu_command(id);
      ASSERT_NE(command, nullptr) << platform << ": " << id;
      EXPECT_EQ(command->id, id);
    }
  }
}

TEST(MenuCommands, EveryRowIsPlacedOnceInTheLayout) {
  const auto ids = custom_ids("macos");
  std::multiset<std::string> placed(ids.begin(), ids.end());
  for (const auto& command : kMenuCommands) {
    EXPECT_EQ(placed.count(std::string(command.id)), 1u) << command.id;
  }
}

}  // namespace
}  // namespace quorvel
