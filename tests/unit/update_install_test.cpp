// Installing release packages over an installed tree: the swap, what the
// package may contain, and that every refusal leaves the tree as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "update_test_support.h"
#include "updates/installer.h"
#include "updates/manifest.h"

namespace quorvel::updates {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;

// Builds the text of share/quorvel/release for `version` on this machine's platform. The installer
// checks it against the requested version and this platform, as the "marker of another version"
// and "marker of another platform" refusals show.
std::string marker(const std::string& version) {
  return release_line(version, this_platform_key()) + "\n";
}

// The release tree for `version`, under the top folder "quorvel-<version>".
std::vector<TarEntry> release_entries(const std::string& version) {
  // Every path below starts with this prefix, so the package has exactly one top folder. The "two
  // top folders" case adds an entry without it.
  const std::string top = "quorvel-" + version + "/";
  return {
      {top, TarEntry::Dir, "", "", 0755},
      {top + "bin/", TarEntry::Dir, "", "", 0755},
      {top + "bin/quorvel", TarEntry::File, testing::elf_header(testing::this_machine()), "", 0755},
      {top + "share/applications/nl.quorvel.desktop.desktop", TarEntry::File, "[Desktop Entry]\n"},
      {top + "share/icons/hicolor/32x32/apps/nl.quorvel.desktop.png", TarEntry::File, "png"},
      {top + "share/metainfo/nl.quorvel.desktop.metainfo.xml", TarEntry::File, "<component/>"},
      {top + "share/quorvel/release", TarEntry::File, marker(version)},
      {top + "share/quorvel/current", TarEntry::Symlink, "", "release"},
  };
}

// Fixture that builds a fake installed tree at <temp>/opt/quorvel and snapshots it, so each test
// can show exactly what an install changed or left alone.
class InstallTest : public ::testing::Test {
 protected:
  // Lays out release 0.1.1: an old program, its marker and the current link pointing to it. The
  // prefix gets mode 0751, which the swap test later expects to find on the new tree too. The swap
  // test calls SetUp again after removing the prefix, so every step here must work on a missing
  // prefix while the temp folder stays.
  void SetUp() override {
    parent = dir.path() / "opt";
    prefix = parent / "quorvel";
    fs::create_directories(prefix / "bin");
    fs::permissions(prefix, fs::perms(0751));
    fs::create_directories(prefix / "share/quorvel");
    quorvel::testing::write_text((prefix / "bin/quorvel").string(), "old program");
    fs::permissions(prefix / "bin/quorvel", fs::perms(0755));
    quorvel::testing::write_text((prefix / "share/quorvel/release").string(), marker("0.1.1"));
    fs::create_symlink("release", prefix / "share/quorvel/current");
    exe = (prefix / "bin/quorvel").string();
    // Taken last, after every file is in place. expect_untouched compares against it, and tests
    // that alter the tree themselves retake it.
    before = testing::snapshot(prefix);
  }

  // The refusal left the installed tree and its folder exactly as they were.
  void expect_untouched() {
    EXPECT_EQ(testing::snapshot(prefix), before);
    // Only the install folder may remain in opt/: a refusal must leave no staging folder and no
    // .quorvel.old behind.
    EXPECT_EQ(testing::folder_names(parent), std::vector<std::string>{"quorvel"});
  }

  // Temporary root holding opt/ and, for the refusal test, the escaped path that bad packages aim
  // at.
  quorvel::testing::TempDir dir;
  fs::path parent, prefix;
  // Absolute path of the installed program; the install and cleanup calls use it to find the tree
  // to replace.
  std::string exe;
  // Map from relative path to "mode:content", as produced by testing::snapshot.
  std::map<std::string, std::string> before;
};

TEST_F(InstallTest, SwapsInTheNewTreeAndKeepsTheOldUntilTheNextStart) {
  // Runs the whole install once for each swap strategy that InstallOptions::exchange selects, and
  // restores the old tree between rounds.
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "two renames");
    InstallOptions options;
    options.exchange = exchange;
    auto entries = release_entries("0.2.0");
    // Entries with modes 07777 and 0777 show how permission bits are narrowed on unpack.
    entries.push_back({"quorvel-0.2.0/share/quorvel/setuid", TarEntry::File, "x", "", 07777});
    entries.push_back({"quorvel-0.2.0/share/quorvel/open/", TarEntry::Dir, "", "", 0777});
    // A chain of links that stays inside is fine.
    entries.push_back({"quorvel-0.2.0/share/quorvel/up", TarEntry::Symlink, "", "."});
    // again resolves through up/up/current. Each up is ".", so it lands on share/quorvel/current,
    // which points to release; reading it must give the 0.2.0 marker.
    entries.push_back(
        {"quorvel-0.2.0/share/quorvel/again", TarEntry::Symlink, "", "up/up/current"});
    auto result = install_package(testing::make_tar_gz(entries), "0.2.0", exe, options);
    ASSERT_TRUE(result.ok()) << result.error().message;

    // The same path exe now holds the new ELF bytes instead of "old program".
    EXPECT_EQ(quorvel::testing::read_text(exe), testing::elf_header(testing::this_machine()));
    // The new prefix takes over the old folder's mode, so both must show the 0751 that SetUp gave
    // the old tree.
    EXPECT_EQ(fs::status(prefix).permissions(), fs::status(parent / ".quorvel.old").permissions());
    EXPECT_EQ(quorvel::testing::read_text((prefix / "share/quorvel/current").string()),
              marker("0.2.0"));
    EXPECT_TRUE(fs::exists(prefix / "share/metainfo/nl.quorvel.desktop.metainfo.xml"));
    EXPECT_EQ(quorvel::testing::read_text((prefix / "share/quorvel/again").string()),
              marker("0.2.0"));
    // Set-id, sticky and group/other write bits are dropped.
    EXPECT_EQ(fs::status(prefix / "share/quorvel/setuid").permissions(), fs::perms(0755));
    // 0777 on a folder loses group and other write, which also leaves 0755.
    EXPECT_EQ(fs::status(prefix / "share/quorvel/open").permissions(), fs::perms(0755));
    // The replaced tree stays beside it, unchanged, until the next start.
    EXPECT_EQ(testing::snapshot(parent / ".quorvel.old"), before);
    // Exactly two names remain: the new tree and the backup, with no staging folder left over.
    EXPECT_EQ(testing::folder_names(parent), (std::vector<std::string>{".quorvel.old", "quorvel"}));

    // Called here the way a later start would call it: it deletes .quorvel.old and leaves the new
    // tree in place.
    remove_previous_install(exe);
    EXPECT_EQ(testing::folder_names(parent), std::vector<std::string>{"quorvel"});

    // Back to the old tree for the next round.
    fs::remove_all(prefix);
    // Rebuilds the 0.1.1 tree and retakes before, so in the next round the check on .quorvel.old
    // compares against the same state.
    SetUp();
  }
}

// Each case is a 0.2.0 package that must be refused, with the tree unchanged and nothing created
// at outside.
TEST_F(InstallTest, RefusesUnsafeOrWrongPackages) {
  const std::string top = "quorvel-0.2.0/";
  // A path beside opt/, outside the install folder. Entries aim here by absolute path, by .. or
  // through links, and the last check per case shows it never appears.
  const std::string outside = (dir.path() / "escaped").string();
  // with appends entries to the good release, without drops one path, and replacing swaps one path
  // for another entry. All three start from the full release, so most cases differ from an
  // installable package in a single way.
  auto with = [&](std::vector<TarEntry> extra) {
    auto e = release_entries("0.2.0");
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  };
  auto without = [&](const std::string& path) {
    auto e = release_entries("0.2.0");
    std::erase_if(e, [&](const TarEntry& t) { return t.path == top + path; });
    return e;
  };
  auto replacing = [&](const std::string& path, TarEntry entry) {
    auto e = without(path);
    entry.path = top + path;
    e.push_back(entry);
    return e;
  };
  // In the folder-link case, esc's text deep/../../escaped reduces to ../escaped and stays inside
  // the tree. Followed on disk, deep is top/bin, so the two .. steps climb to the top folder and
  // then out of it. The reordered chain case lists esc before up exists, so its refusal cannot
  // depend on up already being on disk when esc is read.
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"dot-dot entry", with({{top + "../escaped", TarEntry::File, "x"}})},
      {"dot-dot inside", with({{top + "share/../../escaped", TarEntry::File, "x"}})},
      {"absolute entry", with({{outside, TarEntry::File, "x"}})},
      {"fifo", with({{top + "share/quorvel/pipe", TarEntry::Fifo}})},
      {"device", with({{top + "share/quorvel/null", TarEntry::CharDevice}})},
      {"hard link",
       with({{top + "share/quorvel/hard", TarEntry::Hardlink, "", top + "share/quorvel/release"}})},
      {"absolute symlink", with({{top + "share/quorvel/etc", TarEntry::Symlink, "", "/etc"}})},
      {"symlink out of the tree",
       with({{top + "share/up", TarEntry::Symlink, "", "../../escaped"}})},
      // Each link stays inside as text; followed one through the other, esc
      // points beside the install folder.
      {"symlink chain out of the tree",
       with({{top + "share/quorvel/up", TarEntry::Symlink, "", "."},
             {top + "share/quorvel/esc", TarEntry::Symlink, "",
              "up/up/up/up/../../../../escaped"}})},
      {"symlink chain, the link it goes through last",
       with({{top + "share/quorvel/esc", TarEntry::Symlink, "", "up/up/up/up/../../../../escaped"},
             {top + "share/quorvel/up", TarEntry::Symlink, "", "."}})},
      {"symlink chain through a folder link",
       with({{top + "share/quorvel/deep", TarEntry::Symlink, "", "../../bin"},
             {top + "share/quorvel/esc", TarEntry::Symlink, "", "deep/../../escaped"}})},
      {"symlink loop", with({{top + "share/quorvel/a", TarEntry::Symlink, "", "b"},
                             {top + "share/quorvel/b", TarEntry::Symlink, "", "a"}})},
      {"writing through a symlink", with({{top + "share/lnk", TarEntry::Symlink, "", "quorvel"},
                                          {top + "share/lnk/through", TarEntry::File, "x"}})},
      {"two top folders", with({{"other/file", TarEntry::File, "x"}})},
      {"top is a file", {{"quorvel", TarEntry::File, "x"}}},
      {"same file twice", with({{top + "share/quorvel/release", TarEntry::File, marker("0.2.0")}})},
      {"no program", without("bin/quorvel")},
      {"program not executable",
       replacing("bin/quorvel",
                 {"", TarEntry::File, testing::elf_header(testing::this_machine()), "", 0644})},
      {"program for another machine",
       replacing("bin/quorvel",
                 {"", TarEntry::File, testing::elf_header(testing::other_machine()), "", 0755})},
      {"32-bit program",
       replacing("bin/quorvel",
                 {"", TarEntry::File, testing::elf_header(testing::this_machine(), ELFCLASS32), "",
                  0755})},
      {"program is a script",
       replacing("bin/quorvel", {"", TarEntry::File, "#!/bin/sh\necho hi\n", "", 0755})},
      {"program is a symlink",
       replacing("bin/quorvel", {"", TarEntry::Symlink, "", "../share/quorvel/release"})},
      {"no marker", without("share/quorvel/release")},
      {"marker of another version",
       replacing("share/quorvel/release", {"", TarEntry::File, marker("0.1.0")})},
      {"marker of another platform",
       replacing("share/quorvel/release", {"", TarEntry::File, "quorvel 0.2.0 linux-riscv64\n"})},
      {"something besides Quorvel", with({{top + "lib/libother.so", TarEntry::File, "x"}})},
      {"another program in bin", with({{top + "bin/other", TarEntry::File, "x", "", 0755}})},
      {"empty archive", {}},
  };
  // Every case uses the default options.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = install_package(testing::make_tar_gz(c.entries), "0.2.0", exe);
    EXPECT_FALSE(result.ok());
    expect_untouched();
    // symlink_status is used so that even a dangling link named escaped would count as created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  }

  // Not an archive at all, and a cut-off one.
  auto good = testing::make_tar_gz(release_entries("0.2.0"));
  // Same size as a real package but filled with a single repeated byte, so it is not gzip at all.
  const std::vector<std::uint8_t> not_gzip(good.size(), 0x41);
  // The first half of a real package: a valid gzip start with no end.
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  for (const auto* bytes : {&not_gzip, &truncated}) {
    EXPECT_FALSE(install_package(*bytes, "0.2.0", exe).ok());
    expect_untouched();
  }
}

// Each of the two InstallOptions caps is tested with a package that is otherwise fine.
TEST_F(InstallTest, CapsEntriesAndUnpackedSize) {
  auto entries = release_entries("0.2.0");
  InstallOptions few;
  // release_entries gives 8 entries, so a cap of 7 is one short and must refuse.
  few.max_entries = entries.size() - 1;
  EXPECT_FALSE(install_package(testing::make_tar_gz(entries), "0.2.0", exe, few).ok());
  expect_untouched();

  // Highly compressible data: small package, large when unpacked.
  entries.push_back(
      {"quorvel-0.2.0/share/quorvel/big", TarEntry::File, std::string(4 << 20, '\0')});
  auto package = testing::make_tar_gz(entries);
  // 4 << 20 = 4,194,304 zero bytes must compress below 64 KiB, so only the unpacked size can trip
  // the 1 MiB cap below.
  ASSERT_LT(package.size(), 64u << 10);
  InstallOptions small;
  small.max_total_bytes = 1 << 20;
  EXPECT_FALSE(install_package(package, "0.2.0", exe, small).ok());
  expect_untouched();
}

// A program whose tree has no marker does not count as an install, so neither install nor cleanup
// may touch it.
TEST_F(InstallTest, ProgramOutsideAnInstalledTreeTouchesNothing) {
  auto package = testing::make_tar_gz(release_entries("0.2.0"));
  // A build folder: the program without the release marker.
  fs::remove(prefix / "share/quorvel/release");
  // Retaken after the marker is removed, so "untouched" means unchanged since then.
  before = testing::snapshot(prefix);
  EXPECT_FALSE(installed_prefix(exe).ok());
  EXPECT_FALSE(install_package(package, "0.2.0", exe).ok());
  expect_untouched();
  remove_previous_install(exe);
  expect_untouched();

  // With the marker back, the tree counts as installed again, so the exe paths below are the only
  // reason for each refusal.
  quorvel::testing::write_text((prefix / "share/quorvel/release").string(), marker("0.1.1"));
  before = testing::snapshot(prefix);
  ASSERT_TRUE(installed_prefix(exe).ok());
  const std::string other_paths[] = {
      "",                                           // unknown
      "bin/quorvel",                                // relative
      (prefix / "share/quorvel/release").string(),  // not bin/quorvel
      (prefix / "bin/../bin/missing").string(),     // does not exist
  };
  for (const auto& path : other_paths) {
    EXPECT_FALSE(install_package(package, "0.2.0", path).ok()) << path;
    expect_untouched();
  }
}

// Each foreign file is placed alone and removed before the next round, so every round differs from
// a valid install by one file; installed_prefix must reject the prefix as well.
TEST_F(InstallTest, PrefixSharedWithOtherSoftwareIsNeverSwapped) {
  // E.g. the release unpacked into ~/.local or /usr: swapping that prefix
  // would take everything else in it along.
  auto package = testing::make_tar_gz(release_entries("0.2.0"));
  for (const fs::path extra : {"bin/python3", "lib", "share/doc"}) {
    SCOPED_TRACE(extra.string());
    fs::create_directories((prefix / extra).parent_path());
    quorvel::testing::write_text((prefix / extra).string(), "someone else's");
    before = testing::snapshot(prefix);
    EXPECT_FALSE(installed_prefix(exe).ok());
    EXPECT_FALSE(install_package(package, "0.2.0", exe).ok());
    expect_untouched();
    fs::remove(prefix / extra);
  }
}

// A read-only opt/ stops the installer from creating staging or backup folders, and this must come
// back as an error with nothing half swapped.
TEST_F(InstallTest, ReadOnlyInstallFolderIsAnInstallFailure) {
  // Root ignores permission bits, so this setup would block nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  fs::permissions(parent, fs::perms(0555));
  auto result = install_package(testing::make_tar_gz(release_entries("0.2.0")), "0.2.0", exe);
  // Write access is restored before the checks, so a failing check cannot leave the folder
  // read-only for the rest of the run.
  fs::permissions(parent, fs::perms(0755));
  EXPECT_FALSE(result.ok());
  expect_untouched();
}

// Of the five names planted beside the install, only the .quorvel.old folder and the
// staging-a1B2c3 folder may go. The similar file, the staging-notours folder and the unrelated
// folder stay, and the installed tree is not changed.
TEST_F(InstallTest, CleanupRemovesOnlyLeftoversOfEarlierUpdates) {
  fs::create_directories(parent / ".quorvel.old/bin");
  fs::create_directories(parent / ".quorvel.staging-a1B2c3/share");
  fs::create_directories(parent / "other");
  fs::create_directories(parent / ".quorvel.staging-notours");
  quorvel::testing::write_text((parent / ".quorvel.old.txt").string(), "x");
  remove_previous_install(exe);
  EXPECT_EQ(testing::folder_names(parent),
            (std::vector<std::string>{".quorvel.old.txt", ".quorvel.staging-notours", "other",
                                      "quorvel"}));
  EXPECT_EQ(testing::snapshot(prefix), before);
}

}  // namespace
}  // namespace quorvel::updates
