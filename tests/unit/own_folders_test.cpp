/*
 * Checks that prepare_own_folders creates each listed folder together with any missing parents,
 * leaves it closed to group and others, and accepts folders that already exist. It also checks
 * that an unusable folder fails with a message naming the folder's label and path. Failures are
 * forced in two ways: by a plain file sitting where a folder or one of its parents must go, and by
 * a folder without write rights.
 */
#include "core/own_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace quorvel {
namespace {

using testing::TempDir;

TEST(OwnFolders, MadeWithTheirParentsOnlyForTheUser) {
  TempDir dir;
  const std::string data = dir / "share/nl.quorvel.desktop";
  const std::string cache = dir / "cache/nl.quorvel.desktop";
  ASSERT_TRUE(prepare_own_folders({{"gegevensmap", data}, {"cachemap", cache}}));
  for (const std::string& folder : {data, cache}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking with 0077 keeps only the group and other permission bits, so zero means only the
    // owner has access: mode 0700 passes, while 0755 gives 0055 and fails.
    EXPECT_EQ(st.st_mode & 0077, 0u) << folder;
  }
  // Existing folders are fine.
  EXPECT_TRUE(prepare_own_folders({{"gegevensmap", data}}));
}

TEST(OwnFolders, AFileInTheWayIsADutchErrorNamingTheFolder) {
  TempDir dir;
  // A plain file named "share" makes every path below it impossible to create as a directory,
  // which is how the first case fails.
  std::ofstream(dir / "share") << "geen map";
  std::ofstream(dir / "cache-own") << "geen map";
  const std::string under_file = dir / "share/nl.quorvel.desktop";
  const std::string is_file = dir / "cache-own";
  struct Case {
    std::vector<OwnFolder> folders;
    std::string message;
  };
  // The second case shows that a folder which can be made does not hide a later one that cannot:
  // the error names the cachemap entry, not the configuratiemap.
  const Case cases[] = {
      {{{"gegevensmap", under_file}},
       "de gegevensmap " + under_file + " is niet bruikbaar (de map kan niet worden gemaakt)"},
      {{{"configuratiemap", dir / "ok"}, {"cachemap", is_file}},
       "de cachemap " + is_file + " is niet bruikbaar (de map kan niet worden gemaakt)"},
  };
  for (const auto& c : cases) {
    const auto result = prepare_own_folders(c.folders);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(OwnFolders, AFolderWithoutWriteRightsIsRefused) {
  // Root ignores permission bits, so a 0500 folder would not refuse its writes and the test would
  // mean nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir dir;
  const std::string folder = dir / "locked";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0500);
  const auto result = prepare_own_folders({{"gegevensmap", folder}});
  ::chmod(folder.c_str(), 0700);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "de gegevensmap " + folder + " is niet bruikbaar (geen schrijfrechten)");
}

}  // namespace
}  // namespace quorvel
