/*
 * Tests the download path of the desktop core. A suggested name is turned into a plain file name,
 * and a free numbered name is picked in the folder and created at once. That file is released only
 * while it is still the one created. Other tests cover choosing the downloads folder, deciding
 * which downloads may start and naming the finished file in a notice. The DownloadFlow tests run
 * download_requested, which records a reservation in PendingDownloads under its URL, then
 * download_finished, which takes that entry and shows a notice on success or releases the given
 * file on failure.
 */
#include "core/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "fakes.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::DesktopHarness;
using testing::parse_url_or_throw;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Lists the entries directly inside the folder, sorted so that comparisons do not depend on
// directory order.
std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// candidate_name inserts " (n)" before the first full stop, so every extension part stays after
// the number: "archive.tar.gz" with 12 becomes "archive (12).tar.gz". A name starting with a dot
// gets an empty stem, and a name without a dot gets the number at its end.
TEST(DownloadNames, CandidatesSplitAtTheFirstFullStop) {
  struct Case {
    std::string name;
    unsigned n;
    std::string expected;
  } cases[] = {
      {"report.pdf", 1, "report (1).pdf"}, {"report.pdf", 2, "report (2).pdf"},
      {"a.b.c", 1, "a (1).b.c"},           {"archive.tar.gz", 12, "archive (12).tar.gz"},
      {".bashrc", 1, " (1).bashrc"},       {"x", 1, "x (1)"},
      {"trailing.", 3, "trailing (3)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(candidate_name(c.name, c.n), c.expected) << c.name << " " << c.n;
  }
}

// Only the last path component is kept, and C0, C1 and bidirectional formatting characters are
// removed. Invalid bytes are replaced, and "download" is used when what is left is empty, "." or
// "..". Backslashes and non-ASCII letters stay, and control removal happens before the dot check.
TEST(DownloadNames, SanitizeLeavesAPlainFileName) {
  struct Case {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../x", "x"},
      {"a/b", "b"},
      {"/etc/passwd", "passwd"},
      {"dir/", "download"},
      {".", "download"},
      {"..", "download"},
      {"", "download"},
      {"\x01", "download"},
      {".\x01.", "download"},  // becomes ".." once the control is gone
      {std::string("a\0b.txt", 7), "ab.txt"},
      {"tab\there\r\n.txt", "tabhere.txt"},
      {"\xC2\x85x.txt", "x.txt"},  // C1 control U+0085
      {"\xFF.bin", "\xEF\xBF\xBD.bin"},
      {"naïve résumé.pdf", "naïve résumé.pdf"},
      {"back\\slash.txt", "back\\slash.txt"},
      // A right-to-left override ("factuur", U+202E, "fdp.exe") would show an
      // ".exe" as "factuurexe.pdf".
      {"factuur\u202Efdp.exe", "factuurfdp.exe"},
      {"\u2066\u2069", "download"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_download_name(c.suggested), c.expected) << c.suggested;
  }
}

// Names are cut to at most 240 bytes with the extension kept. The longest number suffix, "
// (9999)", adds 7 bytes, so 240 + 7 = 247 stays within 255.
TEST(DownloadNames, OverlongNamesKeepTheirExtensionAndLeaveRoomForTheNumber) {
  const std::string long_pdf = sanitize_download_name(std::string(300, 'a') + ".pdf");
  EXPECT_LE(long_pdf.size(), 240u);
  EXPECT_TRUE(long_pdf.ends_with("aaa.pdf"));
  EXPECT_LE(candidate_name(long_pdf, 9999).size(), 255u);

  // A cut never splits a UTF-8 sequence.
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";  // "€", 3 bytes
  const std::string cut = sanitize_download_name(euros + ".txt");
  EXPECT_LE(cut.size(), 240u);
  EXPECT_TRUE(cut.ends_with(".txt"));
  // The 100 euro signs are 300 bytes. After the cut, the bytes before ".txt" must be a whole
  // number of 3-byte sequences.
  EXPECT_EQ((cut.size() - 4) % 3, 0u);

  // An overlong extension cannot be kept whole; the name still fits.
  EXPECT_LE(sanitize_download_name("x." + std::string(400, 'e')).size(), 240u);
}

// A reservation creates the file empty at once, so the name is taken before any data arrives.
// Later calls count up from (1) past any existing entry, files and folders alike, and write
// nothing into them.
TEST(DownloadReservation, FreeNameIsUsedAsItIsAndExistingFilesAreNeverTouched) {
  TempDir dir;
  auto first = reserve_download_destination(dir.str(), "report.pdf");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->path, dir / "report.pdf");
  EXPECT_EQ(fs::file_size(first->path), 0u);

  write_text(dir / "report.pdf", "first download");
  auto second = reserve_download_destination(dir.str(), "report.pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, dir / "report (1).pdf");

  write_text(dir / "report (1).pdf", "second download");
  fs::create_directory(dir / "report (2).pdf");  // a folder of that name counts too
  auto third = reserve_download_destination(dir.str(), "report.pdf");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->path, dir / "report (3).pdf");

  EXPECT_EQ(read_text(dir / "report.pdf"), "first download");
  EXPECT_EQ(read_text(dir / "report (1).pdf"), "second download");
  EXPECT_TRUE(fs::is_directory(dir / "report (2).pdf"));
}

// A name counts as taken when it plus the given suffix exists, so "report.pdf.part" rules out
// "report.pdf". Only the unsuffixed file is created.
TEST(DownloadReservation, NameWithThePartialFileOfAnotherIsPassedOver) {
  TempDir dir;
  write_text(dir / "report.pdf.part", "the user's");
  auto reserved = reserve_download_destination(dir.str(), "report.pdf", ".part");
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reserved->path, dir / "report (1).pdf");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"report (1).pdf", "report.pdf.part"}));
}

TEST(DownloadReservation, HostileNamesStayInTheFolder) {
  TempDir outer;
  const std::string folder = outer / "Downloads";
  fs::create_directory(folder);
  // Each name is reduced to a plain file name first. The reserved file therefore sits directly in
  // the given folder, and nothing appears beside that folder in the outer directory.
  for (const std::string name : {"../x", "a/b", ".", "..", "\x01", "../../etc/x"}) {
    auto reserved = reserve_download_destination(folder, name);
    ASSERT_TRUE(reserved) << name;
    EXPECT_EQ(fs::path(reserved->path).parent_path(), fs::path(folder)) << name;
  }
  EXPECT_FALSE(fs::exists(outer / "x"));
  EXPECT_EQ(names_in(outer), std::vector<std::string>{"Downloads"});
}

// A symlink whose target is missing still counts as taken, and reserving does not create its
// target through it.
TEST(DownloadReservation, DanglingSymlinkIsNotFollowed) {
  TempDir dir;
  fs::create_symlink(dir / "elsewhere.txt", dir / "a.txt");
  auto reserved = reserve_download_destination(dir.str(), "a.txt");
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reserved->path, dir / "a (1).txt");
  EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));
}

// The latch releases four threads together, and each reserves 25 times under one name. The checks
// need 100 distinct paths, 100 distinct device and inode pairs, and 100 directory entries, so no
// two calls may end up with the same file.
TEST(DownloadReservation, RacingReservationsNeverShareAFile) {
  TempDir dir;
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::vector<Reservation>> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        auto r = reserve_download_destination(dir.str(), "same.txt");
        if (r) results[t].push_back(r.value());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> paths;
  std::set<std::pair<std::uint64_t, std::uint64_t>> files;
  for (const auto& list : results) {
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kEach));
    for (const auto& r : list) {
      paths.insert(r.path);
      files.insert({r.dev, r.ino});
    }
  }
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(names_in(dir).size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(DownloadReservation, MissingFolderIsAnError) {
  TempDir dir;
  // The folder is not created on demand, so reserving in a missing folder fails.
  EXPECT_FALSE(reserve_download_destination(dir / "missing", "a.txt"));
}

// Release removes the path only while it still names the reserved file, so writing into it keeps
// it ours. A file renamed over it, or a symlink put in its place, makes release leave both the
// link and its target. A path already gone is left as it is.
TEST(DownloadReservation, ReleaseRemovesOnlyTheFileThatIsStillOurs) {
  TempDir dir;
  // Still ours (empty or partly written): removed.
  auto ours = reserve_download_destination(dir.str(), "ours.txt");
  ASSERT_TRUE(ours);
  write_text(ours->path, "partial");
  release_reservation(*ours);
  EXPECT_FALSE(fs::exists(ours->path));

  // Replaced by another file under the same name: kept.
  auto replaced = reserve_download_destination(dir.str(), "replaced.txt");
  ASSERT_TRUE(replaced);
  write_text(dir / "other", "someone else's");
  fs::rename(dir / "other", replaced->path);
  release_reservation(*replaced);
  EXPECT_EQ(read_text(replaced->path), "someone else's");

  // Replaced by a symlink to our file: neither link nor target removed.
  auto linked = reserve_download_destination(dir.str(), "linked.txt");
  ASSERT_TRUE(linked);
  fs::rename(linked->path, dir / "moved.txt");
  fs::create_symlink(dir / "moved.txt", linked->path);
  release_reservation(*linked);
  EXPECT_TRUE(fs::is_symlink(linked->path));
  EXPECT_TRUE(fs::exists(dir / "moved.txt"));

  // Already gone: nothing happens.
  auto gone = reserve_download_destination(dir.str(), "gone.txt");
  ASSERT_TRUE(gone);
  fs::remove(gone->path);
  release_reservation(*gone);
  EXPECT_FALSE(fs::exists(gone->path));
}

// The XDG folder is used when it is a non-empty absolute path. It is created with its missing
// parents, so "xdg/Downloads" appears under the temp folder.
TEST(DownloadFolder, PrefersXdgThenHomeDownloadsThenWorkingDirectory) {
  TempDir dir;
  fs::create_directory(dir / "home");
  fs::create_directory(dir / "cwd");
  write_text(dir / "file", "");

  auto xdg = download_folder(dir / "xdg/Downloads", dir / "home", dir / "cwd");
  ASSERT_TRUE(xdg);
  EXPECT_EQ(xdg.value(), dir / "xdg/Downloads");
  EXPECT_TRUE(fs::is_directory(xdg.value()));

  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {std::nullopt, dir / "home", dir / "home/Downloads"},
      {"", dir / "home", dir / "home/Downloads"},
      {"relative/Downloads", dir / "home", dir / "home/Downloads"},
      {std::nullopt, std::nullopt, dir / "cwd"},
      {std::nullopt, "", dir / "cwd"},
  };
  for (const auto& c : cases) {
    auto folder = download_folder(c.xdg, c.home, dir / "cwd");
    ASSERT_TRUE(folder) << c.expected;
    EXPECT_EQ(folder.value(), c.expected);
    EXPECT_TRUE(fs::is_directory(folder.value()));
  }
  // Without XDG or home, a relative working directory is rejected.
  EXPECT_FALSE(download_folder(std::nullopt, std::nullopt, "relative"));
  // The folder the user has, or none: a file in its place is an error, and
  // nothing falls back to the next folder (the working directory above all).
  EXPECT_FALSE(download_folder(dir / "file/Downloads", dir / "home", dir / "cwd"));
  EXPECT_FALSE(download_folder(dir / "file", dir / "home", dir / "cwd"));
  // A home that is a file, or a home whose "Downloads" is a file, fails without falling back to
  // the working directory.
  write_text(dir / "home2", "");
  EXPECT_FALSE(download_folder(std::nullopt, dir / "home2", dir / "cwd"));
  fs::create_directories(dir / "home3");
  write_text(dir / "home3/Downloads", "");
  EXPECT_FALSE(download_folder(std::nullopt, dir / "home3", dir / "cwd"));
}

TEST(DownloadAllowed, OurDocumentsOnlyAndDataOrBlobOnTheUsersOwnInput) {
  const url::Url service = parse_url_or_throw("https://app.quorvel.nl");
  struct Case {
    std::string uri;
    std::string referrer;
    bool own_input;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.quorvel.nl/export.csv", "https://app.quorvel.nl/dashboard", false, true},
      {"https://app.quorvel.nl/export.csv", "", false, true},
      {"qvapp://localhost/icon.png", "", false, true},
      {"blob:https://app.quorvel.nl/1", "", true, true},
      {"data:text/plain,hoi", "", true, true},
      // data: and blob: without the user's input in one of our documents: a
      // script on its own, or a click that went into a foreign frame.
      {"blob:https://app.quorvel.nl/1", "", false, false},
      {"data:text/plain,hoi", "", false, false},
      {"data:text/plain,hoi", "https://evil.example/", true, false},
      // A foreign frame: its own files, its blobs, or ours sent by it.
      {"https://evil.example/x.exe", "https://app.quorvel.nl/dashboard", true, false},
      {"blob:https://evil.example/1", "", true, false},
      {"https://app.quorvel.nl/export.csv", "https://evil.example/frame", true, false},
      {"https://app.quorvel.nl:8443/export.csv", "", true, false},
      {"not a url", "", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_allowed(service, {c.uri, c.referrer, c.own_input}), c.allowed)
        << c.uri << " from " << c.referrer << (c.own_input ? " on input" : "");
  }
}

// A given path wins, with its file name taken and invalid bytes replaced. Otherwise the last URL
// path segment is used as it stands, percent escapes included but without query or fragment. An
// empty last segment, a data: or blob: URL, or an unparsable URL gives "Het bestand".
TEST(DownloadDisplayName, PrefersThePathThenTheUrlThenTheFallback) {
  struct Case {
    std::optional<std::string> path;
    std::string url;
    std::string expected;
  } cases[] = {
      {"/home/u/Downloads/report (1).pdf", "https://app.quorvel.nl/x/report.pdf", "report (1).pdf"},
      {"/home/u/Downloads/\xFF\xFE.bin", "https://app.quorvel.nl/a.bin",
       "\xEF\xBF\xBD\xEF\xBF\xBD.bin"},
      {std::nullopt, "https://app.quorvel.nl/files/report%20q1.pdf?x=1#top", "report%20q1.pdf"},
      {std::nullopt, "https://app.quorvel.nl/files/", "Het bestand"},
      {std::nullopt, "https://app.quorvel.nl", "Het bestand"},
      {std::nullopt, "data:text/plain;base64,aGVsbG8=", "Het bestand"},
      {std::nullopt, "blob:https://app.quorvel.nl/0b5a1f7e-2c3d-4e5f-8a9b-0c1d2e3f4a5b",
       "Het bestand"},
      {std::nullopt, "not a url", "Het bestand"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_display_name(c.path, c.url), c.expected) << c.url;
  }
}

// Each test gets a fresh temp folder, a harness whose main thread runs posts inline, and an empty
// pending table. shown() copies the notices recorded so far.
class DownloadFlow : public ::testing::Test {
 protected:
  std::vector<testing::FakeNotifier::Shown> shown() const { return harness.notifier.shown(); }

  TempDir dir;
  DesktopHarness harness;
  PendingDownloads pending;
};

TEST_F(DownloadFlow, SuccessNamesTheFileInTheNotice) {
  const std::string url = "https://app.quorvel.nl/files/42";
  auto reserved = download_requested(pending, dir.str(), url, "factuur.pdf");
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reserved->path, dir / "factuur.pdf");

  // Success goes through show_file_notice, which the fake records with no id and with the reserved
  // path as the file a click shows. The entry is taken, so none is left afterwards.
  download_finished(harness.desktop, pending, url, std::nullopt, true, reserved.value());
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].id, std::nullopt);
  EXPECT_EQ(shown()[0].title, "Download klaar");
  EXPECT_EQ(shown()[0].body, "factuur.pdf staat in de map Downloads.");
  EXPECT_EQ(shown()[0].file, reserved->path);  // a click shows this file
  EXPECT_TRUE(fs::exists(reserved->path));
  EXPECT_FALSE(pending.take(url));
}

TEST_F(DownloadFlow, ARightToLeftNameDoesNotMoveTheNoticesOwnText) {
  const std::string name = "\u05D3\u05D5\u05D7.pdf";
  download_finished(harness.desktop, pending, "https://app.quorvel.nl/x", dir / name, true);
  ASSERT_EQ(shown().size(), 1u);
  // The file name is wrapped in U+2068 and U+2069, so right-to-left text in it cannot reorder the
  // notice's surrounding words.
  EXPECT_EQ(shown()[0].body, "\u2068" + name + "\u2069 staat in de map Downloads.");
}

TEST_F(DownloadFlow, ReportedPathWinsOverTheRecordedOne) {
  const std::string url = "https://app.quorvel.nl/files/7";
  ASSERT_TRUE(download_requested(pending, dir.str(), url, "a.txt"));
  // A reported path decides the name and the file even though the pending entry names "a.txt".
  download_finished(harness.desktop, pending, url, dir / "b.txt", true);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].body, "b.txt staat in de map Downloads.");
  EXPECT_EQ(shown()[0].file, dir / "b.txt");
}

TEST_F(DownloadFlow, BlobDownloadIsNamedFromItsDestinationNeverItsIdentifier) {
  const std::string url = "blob:https://app.quorvel.nl/0b5a1f7e-2c3d-4e5f-8a9b-0c1d2e3f4a5b";
  ASSERT_TRUE(download_requested(pending, dir.str(), url, "export.csv"));
  // The first finish takes the entry and names "export.csv". The second has neither path nor
  // entry, and a blob URL never yields a name, so it falls back.
  download_finished(harness.desktop, pending, url, std::nullopt, true);
  download_finished(harness.desktop, pending, url, std::nullopt, true);  // no entry left
  ASSERT_EQ(shown().size(), 2u);
  EXPECT_EQ(shown()[0].body, "export.csv staat in de map Downloads.");
  EXPECT_EQ(shown()[1].body, "Het bestand staat in de map Downloads.");
  // Without a known file the notice has nothing to show on a click.
  EXPECT_EQ(shown()[0].file, dir / "export.csv");
  EXPECT_EQ(shown()[1].file, std::nullopt);
}

TEST_F(DownloadFlow, FailureShowsNothingRemovesTheEntryAndReleasesOnlyItsOwnFile) {
  const std::string url = "https://app.quorvel.nl/files/report.pdf";
  auto first = download_requested(pending, dir.str(), url, "report.pdf");
  // Two requests for one URL reserve distinct files, and the second replaces the table entry.
  auto second = download_requested(pending, dir.str(), url, "report.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->path, dir / "report (1).pdf");

  // The first of two downloads of one URL fails: its file goes, the second
  // (still being written, and the one the table now names) stays.
  download_finished(harness.desktop, pending, url, std::nullopt, false, first.value());
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(fs::exists(first->path));
  EXPECT_TRUE(fs::exists(second->path));
  EXPECT_FALSE(pending.take(url));

  // The second then succeeds, finds no entry and is named from the URL.
  download_finished(harness.desktop, pending, url, std::nullopt, true, second.value());
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].body, "report.pdf staat in de map Downloads.");
}

TEST_F(DownloadFlow, SecondRequestOfOneUrlReplacesTheEntry) {
  const std::string url = "https://app.quorvel.nl/dl/";
  ASSERT_TRUE(download_requested(pending, dir.str(), url, "one.txt"));
  ASSERT_TRUE(download_requested(pending, dir.str(), url, "two.txt"));
  // The first finish takes the replacing entry, "two.txt", and the second finds none and falls
  // back.
  download_finished(harness.desktop, pending, url, std::nullopt, true);
  download_finished(harness.desktop, pending, url, std::nullopt, true);
  ASSERT_EQ(shown().size(), 2u);
  EXPECT_EQ(shown()[0].body, "two.txt staat in de map Downloads.");
  EXPECT_EQ(shown()[1].body, "Het bestand staat in de map Downloads.");
}

}  // namespace
}  // namespace quorvel
