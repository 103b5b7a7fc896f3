/*
 * Tests the window-state module end to end. Window states are serialized under a window label and
 * parsed back, and parsing must refuse every truncated or malformed document. A sanitizer fits a
 * saved state to the current monitor rectangles. The file location follows XDG_CONFIG_HOME or
 * HOME. Save and load go through real files, and load must not block on FIFOs or devices. The
 * atomic writer underneath must leave either the old or the new content, and never a temporary
 * file beside the target.
 */
#include "core/window_state.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/atomic_file.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Sorted so that comparisons against an expected list do not depend on directory iteration order;
// the atomic-file tests use it to prove that only the target remains in its folder.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowStateFormat, RoundTrips) {
  // The three states cover a plain window, a window with no saved position, and a position to the
  // left of and above the origin, as on a monitor placed left of the primary one.
  const WindowState states[] = {
      {1360, 860, 40, 30, false, false},
      {1100, 700, std::nullopt, std::nullopt, true, false},
      {2560, 1440, -1920, -5, false, true},
  };
  for (const auto& state : states) {
    auto back = parse_window_state(serialize_window_state(state));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, state);
  }
  // Keyed by window label.
  EXPECT_FALSE(parse_window_state(serialize_window_state(states[0], "other")));
  EXPECT_EQ(parse_window_state(serialize_window_state(states[0], "other"), "other"), states[0]);
}

TEST(WindowStateFormat, EveryTruncationIsRefused) {
  const std::string text = serialize_window_state({1360, 860, 40, 30, true, false});
  // The last characters are the closing brace and a line break; anything
  // shorter than the closing brace is an incomplete document.
  const std::size_t complete = text.rfind('}');
  // The loop runs from n = 0, so the empty string is checked too; each prefix shorter than the
  // position of the final brace lacks at least that brace.
  for (std::size_t n = 0; n < complete; ++n) {
    EXPECT_FALSE(parse_window_state(text.substr(0, n))) << text.substr(0, n);
  }
}

TEST(WindowStateFormat, HostileContentIsRefused) {
  // Covers wrong types, non-integers (even 1360.0), zero, negative and overflowing sizes, an x
  // without a y, a y outside the coordinate range, non-boolean flags, and trailing text. It also
  // covers 60000 nested brackets, balanced or not, and a 70000-character member.
  const std::string cases[] = {
      "",
      "null",
      "[]",
      "{}",
      R"({"main": 5})",
      R"({"main": {}})",
      R"({"main": {"width": 1360}})",
      R"({"main": {"width": "1360", "height": 860}})",
      R"({"main": {"width": 1360.5, "height": 860}})",
      R"({"main": {"width": 1360.0, "height": 860}})",
      R"({"main": {"width": 0, "height": 860}})",
      R"({"main": {"width": -1360, "height": 860}})",
      R"({"main": {"width": 99999999999, "height": 860}})",
      R"({"main": {"width": 18446744073709551615, "height": 860}})",
      R"({"main": {"width": 1e400, "height": 860}})",
      R"({"main": {"width": NaN, "height": 860}})",
      R"({"main": {"width": 1360, "height": 860, "x": 10}})",
      R"({"main": {"width": 1360, "height": 860, "x": 10, "y": "20"}})",
      R"({"main": {"width": 1360, "height": 860, "x": 10, "y": 40000}})",
      R"({"main": {"width": 1360, "height": 860, "maximized": "yes"}})",
      R"({"main": {"width": 1360, "height": 860, "fullscreen": 1}})",
      R"({"main": {"width": 1360, "height": 860}} trailing)",
      std::string(60000, '['),
      std::string(30000, '[') + std::string(30000, ']'),
      R"({"main": {"width": 1360, "height": 860, "pad": ")" + std::string(70000, 'x') + "\"}}",
  };
  for (const auto& text : cases) {
    // Only the first 80 characters go into the failure message, because several cases are tens of
    // thousands of characters long.
    EXPECT_FALSE(parse_window_state(text)) << text.substr(0, 80);
  }
}

TEST(WindowStateFormat, OptionalMembersMayBeAbsentOrNull) {
  // A null optional member reads as if it were absent. The "other" entry holds a string width yet
  // parsing succeeds, so only the requested label's object is checked.
  auto state = parse_window_state(
      R"({"main": {"width": 1360, "height": 860, "x": null, "y": null, "maximized": null},
          "other": {"width": "ignored"}})");
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (WindowState{1360, 860, std::nullopt, std::nullopt, false, false}));
}

// Traced cases: 800x500 is raised to the 1100x700 minimum. 5000x4000 on one 1920x1080 monitor
// shrinks to 1920x1080. 3000x2000 with two monitors shrinks to the larger 2560x1440. At x = 2000
// the window sat on a second monitor that is now gone, so the position is dropped and the size
// kept.
TEST(WindowStateSanitize, FitsTheStateToTheMonitors) {
  const std::vector<ScreenRect> one = {{0, 0, 1920, 1080}};
  const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  const std::vector<ScreenRect> small = {{0, 0, 1024, 600}};
  const std::vector<ScreenRect> none;
  // More traces: y = -200 puts the title bar above the screen, so the position is dropped. At x =
  // 1900 only 20 pixels of the 1360-wide window remain on a 1920-wide screen, and the position is
  // dropped. At x = 1800, 120 pixels remain and the position is kept. At x = -1300 the window
  // spans -1300..60 and is kept.
  struct Case {
    const char* what;
    WindowState in;
    std::vector<ScreenRect> areas;
    WindowState out;
  } cases[] = {
      {"kept", {1360, 860, 100, 50, false, false}, one, {1360, 860, 100, 50, false, false}},
      {"flags kept", {1360, 860, 100, 50, true, true}, one, {1360, 860, 100, 50, true, true}},
      {"below minimum", {800, 500, 10, 10, false, false}, one, {1100, 700, 10, 10, false, false}},
      {"larger than the screen",
       {5000, 4000, 0, 0, false, false},
       one,
       {1920, 1080, 0, 0, false, false}},
      {"fits the largest monitor",
       {3000, 2000, 2000, 100, false, false},
       two,
       {2560, 1440, 2000, 100, false, false}},
      {"monitor unplugged",
       {1360, 860, 2000, 100, false, false},
       one,
       {1360, 860, std::nullopt, std::nullopt, false, false}},
      {"far off",
       {1360, 860, 20000, 20000, false, false},
       two,
       {1360, 860, std::nullopt, std::nullopt, false, false}},
      {"title bar above the screen",
       {1360, 860, 100, -200, false, false},
       one,
       {1360, 860, std::nullopt, std::nullopt, false, false}},
      {"only a sliver on the right",
       {1360, 860, 1900, 100, false, false},
       one,
       {1360, 860, std::nullopt, std::nullopt, false, false}},
      {"grip on the right",
       {1360, 860, 1800, 100, false, false},
       one,
       {1360, 860, 1800, 100, false, false}},
      {"mostly left of the screen",
       {1360, 860, -1300, 100, false, false},
       one,
       {1360, 860, -1300, 100, false, false}},
      {"screen below the minimum",
       {1360, 860, 0, 0, false, false},
       small,
       {1100, 700, 0, 0, false, false}},
      {"no monitors",
       {200, 100000, 10, 10, true, false},
       none,
       {1100, kMaxWindowCoordinate, std::nullopt, std::nullopt, true, false}},
  };
  // On the 1024x600 screen the result is still 1100x700, so the minimum size wins over fitting the
  // screen. With no monitors, the width is raised to 1100, a height of 100000 is capped at
  // kMaxWindowCoordinate, the position is dropped and the maximized flag survives.
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_window_state(c.in, c.areas), c.out) << c.what;
  }
}

// An XDG value is used only when it is non-empty and absolute, and a trailing slash on either
// variable gives no doubled separator. Otherwise HOME/.config is used. With no HOME, or a relative
// HOME, there is no path at all.
TEST(WindowStatePath, FollowsXdgConfigHomeElseHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> path;
  } cases[] = {
      {"/x/config", "/home/u", "/x/config/nl.quorvel.desktop/.window-state.json"},
      {"/x/config/", "/home/u", "/x/config/nl.quorvel.desktop/.window-state.json"},
      {std::nullopt, "/home/u", "/home/u/.config/nl.quorvel.desktop/.window-state.json"},
      {"", "/home/u/", "/home/u/.config/nl.quorvel.desktop/.window-state.json"},
      {"relative", "/home/u", "/home/u/.config/nl.quorvel.desktop/.window-state.json"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "relative", std::nullopt},
  };
  // Each case gives both variables as optionals, so "unset" (nullopt) and "set but empty" are
  // checked separately.
  for (const auto& c : cases) EXPECT_EQ(window_state_path(c.xdg, c.home), c.path);
}

TEST(WindowStateFile, SavesAndLoads) {
  TempDir dir;
  const std::string path = dir / "config/nl.quorvel.desktop/.window-state.json";
  // A missing file loads as no state rather than as an error.
  EXPECT_FALSE(load_window_state(path));
  const WindowState state{1500, 900, 12, 34, true, false};
  ASSERT_TRUE(save_window_state(path, state));
  EXPECT_EQ(load_window_state(path), state);
  // Masking with perms::all keeps only the rwx bits, so the check is that the folder the save
  // created is 0700.
  EXPECT_EQ(fs::status(dir / "config/nl.quorvel.desktop").permissions() & fs::perms::all,
            fs::perms::owner_all);

  // The same valid document followed by 70000 spaces is refused, so the check is on file size
  // rather than on content.
  write_text(path, serialize_window_state(state) + std::string(70000, ' '));
  EXPECT_FALSE(load_window_state(path));  // too large to be ours
  fs::remove(path);
  // A directory at the state path loads as no state as well.
  fs::create_directory(path);
  EXPECT_FALSE(load_window_state(path));
}

// Runs `load` in a child process: a read that blocks shows as a time-out
// here instead of a hung test.
std::optional<std::optional<WindowState>> load_within_seconds(const std::string& path,
                                                              int seconds) {
  // The outer optional is empty when the pipe fails or the child gives no answer in time; the
  // inner one is the load result. The child only reports 'S' or 'N', so on 'S' the parent loads
  // again itself. That second load runs only once the child has shown that the load returns.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const auto state = load_window_state(path);
    const char answer = state ? 'S' : 'N';
    (void)!::write(pipe_fds[1], &answer, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // poll waits at most seconds * 1000 ms. An answer also needs exactly one byte read, so a child
  // that exits without writing reads as end of file and counts as no answer.
  pollfd wait_for{pipe_fds[0], POLLIN, 0};
  char answer = 0;
  const bool answered =
      ::poll(&wait_for, 1, seconds * 1000) == 1 && ::read(pipe_fds[0], &answer, 1) == 1;
  ::close(pipe_fds[0]);
  // The kill is sent only when there was no answer, but waitpid reaps the child in both cases so
  // no zombie remains.
  if (!answered) ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!answered) return std::nullopt;
  return answer == 'S' ? load_window_state(path) : std::optional<WindowState>{};
}

TEST(WindowStateFile, AnythingButARegularFileIsNoStateAndNeverBlocks) {
  TempDir dir;
  const std::string path = dir / ".window-state.json";
  // Opening a FIFO for reading blocks until a writer appears, which is why the load runs in a
  // child process.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto from_fifo = load_within_seconds(path, 20);
  ASSERT_TRUE(from_fifo) << "reading a FIFO blocked";
  EXPECT_FALSE(*from_fifo);

  fs::remove(path);
  fs::create_symlink("/dev/zero", path);  // a device behind a link
  auto from_device = load_within_seconds(path, 20);
  ASSERT_TRUE(from_device) << "reading a device blocked";
  EXPECT_FALSE(*from_device);

  // A link to a regular file is still read.
  const WindowState state{1500, 900, 12, 34, false, false};
  ASSERT_TRUE(save_window_state(dir / "real.json", state));
  fs::remove(path);
  fs::create_symlink(dir / "real.json", path);
  auto from_link = load_within_seconds(path, 20);
  ASSERT_TRUE(from_link);
  EXPECT_EQ(*from_link, state);
}

TEST(AtomicFile, ReplacesTheContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "a/b/state.json";
  // The content goes from 3 bytes to 11 and then to empty, so a write that did not truncate would
  // leave stale bytes behind.
  ASSERT_TRUE(write_file_atomically(path, "one"));
  ASSERT_TRUE(write_file_atomically(path, "two, longer"));
  ASSERT_TRUE(write_file_atomically(path, ""));
  EXPECT_EQ(read_text(path), "");
  EXPECT_EQ(names_in(dir.path() / "a/b"), std::vector<std::string>{"state.json"});
  // 1 MiB checks that large content is written completely, not in a single short write.
  const std::string big(1 << 20, 'z');
  ASSERT_TRUE(write_file_atomically(path, big));
  EXPECT_EQ(read_text(path), big);
}

TEST(AtomicFile, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  // A non-empty folder cannot be replaced by a file.
  fs::create_directories(dir.path() / "state.json/inside");
  EXPECT_FALSE(write_file_atomically(dir / "state.json", "new"));
  // The directory and its contents must survive, and the temporary file must have been removed.
  EXPECT_TRUE(fs::is_directory(dir.path() / "state.json/inside"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "state.json";
  write_text(path, "old content");

  // Files may not grow beyond 16 bytes for a moment: the write fails with
  // EFBIG (the signal it would raise is ignored meanwhile).
  rlimit saved{};
  // The current limit is saved first so that both the limit and the SIGXFSZ disposition can be put
  // back right after the write.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Without SIG_IGN, exceeding RLIMIT_FSIZE would kill the test process with SIGXFSZ instead of
  // making write fail with EFBIG.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  tight.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  // The 100-byte write exceeds the 16-byte limit. The existing 11-byte "old content" stays below
  // it, so only the new temporary file is affected.
  auto result = write_file_atomically(path, std::string(100, 'n'));
  // The limit is restored before the signal disposition, so no later write can raise SIGXFSZ under
  // the default action.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(result);
  EXPECT_EQ(read_text(path), "old content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicFile, UncreatableFolderIsAnError) {
  TempDir dir;
  write_text(dir / "file", "x");
  // One path component is a regular file, so the folders cannot be created.
  EXPECT_FALSE(write_file_atomically(dir / "file/sub/state.json", "x"));
  // A path ending in a slash names no file.
  EXPECT_FALSE(write_file_atomically(dir / "ends-with-slash/", "x"));
  // The failed attempts must not have touched the existing file in the path.
  EXPECT_EQ(read_text(dir / "file"), "x");
}

}  // namespace
}  // namespace quorvel
