/*
 * Tests the autostart entry path, and when a background request may go out, against a temporary
 * home directory.
 */
#include "core/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, TheEntryIsTheApplicationIdUnderTheUsersAutostartFolder) {
  // The .desktop suffix is appended even when the application id already ends in .desktop.
  EXPECT_EQ(autostart_entry_path("/home/u/.config", "nl.quorvel.desktop"),
            fs::path("/home/u/.config/autostart/nl.quorvel.desktop.desktop"));
}

TEST(Autostart, TheRequestGoesOutOnlyWhileTheUserHasNoEntry) {
  testing::TempDir home;
  const fs::path entry = autostart_entry_path(home.path(), "nl.quorvel.desktop");
  EXPECT_TRUE(may_request_background(entry)) << "no autostart folder";
  fs::create_directories(entry.parent_path());
  std::ofstream(entry.parent_path() / "other.desktop") << "[Desktop Entry]\n";
  EXPECT_TRUE(may_request_background(entry)) << "only another program's entry";

  // An entry the user switched off with Hidden=true still counts as present, so no request goes
  // out.
  std::ofstream(entry) << "[Desktop Entry]\nHidden=true\n";
  EXPECT_FALSE(may_request_background(entry)) << "a switched-off entry";
  fs::remove(entry);
  // The link's target never exists. A dangling link at the entry path still blocks the request.
  fs::create_symlink(home.path() / "gone.desktop", entry);
  EXPECT_FALSE(may_request_background(entry)) << "a dangling link";
}

}  // namespace
}  // namespace quorvel
