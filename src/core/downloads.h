#pragma once
// Downloads of the main window: where a file goes, the race-free choice of a
// free name, the table of downloads under way and the notice when one is done.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop.h"
#include "core/result.h"
#include "core/url/url.h"

namespace quorvel {

inline constexpr std::string_view kDownloadDoneTitle = "Download klaar";
inline constexpr std::string_view kDownloadDoneBodySuffix = " staat in de map Downloads.";
inline constexpr std::string_view kDownloadFallbackDisplayName = "Het bestand";
// The name used when the suggested name has nothing usable left.
inline constexpr std::string_view kDownloadFallbackFileName = "download";

// What the window knows of a download that is about to start. A download
// that a frame's own load turned into one never gets here: the window cannot
// tell who asked for a frame's load, so such downloads are refused before.
struct DownloadStart {
  std::string_view uri;       // the download's URL
  std::string_view referrer;  // the request's Referer, "" when none
  // data: and blob: only: the navigation to it came with a user gesture
  // whose input went into one of our documents (never into a foreign frame).
  bool own_input = false;
};

// Whether a download may start. A document of ours saves a file of the
// service or the local origin; a data: or blob: file (no address that says
// whose it is, or a blob: of ours that a page script made) only on the
// user's own input in one of our documents; a foreign blob: never; and a
// request that another site's page sent (its Referer) never.
bool download_allowed(const url::Url& service_url, const DownloadStart& start);

// The folder downloads go to: the XDG download folder, else ~/Downloads,
// else (no home known) the working directory. Only absolute, non-empty
// folder names count. The first one known is used, created with its missing
// parents when it does not exist; when it is no folder and cannot be made
// one, the answer is an error, never another folder.
Result<std::string> download_folder(const std::optional<std::string>& xdg_download_dir,
                                    const std::optional<std::string>& home, const std::string& cwd);

// Reduces a suggested name to a plain file name: only the part after the
// last "/", without NUL, control and bidirectional formatting characters
// (an override can make an ".exe" look like a ".pdf"; invalid UTF-8 becomes
// U+FFFD), never "." or ".." or empty (then "download"), and short enough
// that every numbered candidate still fits a file name.
std::string sanitize_download_name(std::string_view suggested);

// Candidate n (n >= 1) for `name`: split at the first full stop into stem
// and extension, and put " (n)" between them ("a.b.c" -> "a (1).b.c").
std::string candidate_name(std::string_view name, unsigned n);

// A destination file created for one download. dev and ino identify the file
// that was created, so that it is removed later only if it is still ours.
struct Reservation {
  std::string path;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};

// Creates a new empty file in `folder` under the sanitised suggested name, or
// under the first numbered candidate that does not exist yet. The creation
// itself (O_CREAT | O_EXCL) is the existence check, so two downloads racing
// for one name never share a file and an existing file is never touched.
// With a `partial_suffix`, a candidate is also passed over while a file named
// candidate + suffix exists: the web view writes the data there first and
// would move such a file of the user's aside.
Result<Reservation> reserve_download_destination(const std::string& folder,
                                                 std::string_view suggested,
                                                 std::string_view partial_suffix = {});

// Removes a reserved file again (its download failed or was cancelled), but
// only when the path still names that same regular file.
void release_reservation(const Reservation& reservation);

// Download URL text -> the destination chosen when it was requested.
class PendingDownloads {
 public:
  // Replaces an earlier entry for the same URL text.
  void record(const std::string& url, Reservation destination);
  // Removes and returns the entry for the URL text, if there is one.
  std::optional<Reservation> take(const std::string& url);

 private:
  std::mutex mutex_;
  std::map<std::string, Reservation> entries_;
};

// The name the download notice shows: the last component of the final path,
// else the last hierarchical path segment of the URL as it is written (not
// for blob: URLs), else "Het bestand".
std::string download_display_name(const std::optional<std::string>& final_path,
                                  std::string_view url_text);

// Called (main thread) when the main window's web view is about to start a
// download: reserves the destination in `folder` and records it under the
// URL text. The answer is the destination to hand to the web view (to be
// written over, since the file is ours); an error means no name could be
// reserved and the download is cancelled.
Result<Reservation> download_requested(PendingDownloads& pending, const std::string& folder,
                                       const std::string& url, std::string_view suggested_name,
                                       std::string_view partial_suffix = {});

// Called (main thread) when a download has ended. Removes its entry; on
// success shows "Download klaar" with "<name> staat in de map Downloads."
// (the name isolated when it runs right to left);
// a click on it shows the file (when its path is known).
// On failure nothing is shown and `own_reservation` (the reservation of this
// very download, kept by the caller with the download) is released. The
// table entry is not used for that: a later download of the same URL may
// have replaced it, and that file is still being written.
void download_finished(Desktop& desktop, PendingDownloads& pending, const std::string& url,
                       const std::optional<std::string>& path, bool success,
                       const std::optional<Reservation>& own_reservation = std::nullopt);

}  // namespace quorvel
