/*
 * Decides whether a main-window download may start, picks and creates its destination file, tracks
 * it by URL until it ends, and shows the finished notice. download_requested reserves a file
 * through reserve_download_destination and records it in PendingDownloads. download_finished takes
 * that entry back. On failure it releases the caller's own reservation; on success it builds the
 * notice from the final path or the URL. A reservation's device and inode numbers let
 * release_reservation remove only the file that was created for it.
 */
#include "core/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/atomic_file.h"
#include "core/navigation.h"
#include "core/text.h"
#include "core/url/url.h"

namespace quorvel {

namespace {

// A file name may have 255 bytes; this leaves room for " (9999)".
constexpr std::size_t kMaxNameBytes = 240;
// Candidates run from n = 0 (the plain name) to 9999, so at most 10000 names are tried; 240 bytes
// plus the 7 of " (9999)" stay under 255.
constexpr unsigned kMaxCandidates = 9999;

// Cuts `text` to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // Index max is the first byte cut off; stepping back while it is a continuation byte (10xxxxxx)
  // ends the cut before a sequence, e.g. "a\xC3\xA9" with max 2 gives "a".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string shorten_name(const std::string& name) {
  if (name.size() <= kMaxNameBytes) return name;
  const auto dot = name.find('.');
  // The extension from the first full stop is kept only if it takes at most 120 bytes; since the
  // name exceeds 240, the kept prefix then ends inside the stem, e.g. a 300-byte name ending
  // ".tar.gz" keeps 233 stem bytes plus 7.
  if (dot != std::string::npos && name.size() - dot <= kMaxNameBytes / 2) {
    const std::string_view extension = std::string_view(name).substr(dot);
    return std::string(cut_utf8(name, kMaxNameBytes - extension.size())) + std::string(extension);
  }
  return std::string(cut_utf8(name, kMaxNameBytes));
}

std::string join_path(const std::string& folder, const std::string& name) {
  // Avoids a doubled slash when the folder already ends in "/".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

bool download_allowed(const url::Url& service_url, const DownloadStart& start) {
  auto target = url::parse(start.uri);
  if (!target) return false;
  // A non-empty Referer from outside our documents refuses every scheme, before the scheme is
  // looked at.
  if (!start.referrer.empty() && !is_own_document(service_url, start.referrer)) return false;
  if (target->scheme == "data") return start.own_input;
  if (target->scheme == "blob") return start.own_input && is_own_document(service_url, start.uri);
  return is_own_document(service_url, start.uri);
}

Result<std::string> download_folder(const std::optional<std::string>& xdg_download_dir,
                                    const std::optional<std::string>& home,
                                    const std::string& cwd) {
  // Only absolute names count; an empty or relative value falls through to the next choice.
  const auto usable = [](const std::optional<std::string>& name) {
    return name && !name->empty() && name->front() == '/';
  };
  std::string folder;
  if (usable(xdg_download_dir)) {
    folder = *xdg_download_dir;
  } else if (usable(home)) {
    folder = join_path(*home, "Downloads");
  } else if (usable(cwd)) {
    folder = cwd;
  } else {
    return make_error("no download folder known");
  }
  // The user's own folder or none: a download never lands anywhere else.
  auto made = create_folders(folder, 0755);
  if (!made) return made.error();
  return folder;
}

std::string sanitize_download_name(std::string_view suggested) {
  const auto slash = suggested.rfind('/');
  // Everything up to the last slash goes, so "../x/y.pdf" becomes "y.pdf".
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::u32string kept;
  for (char32_t c : utf8_decode(suggested)) {
    if (c != 0 && !is_control_character(c) && !is_bidi_control(c)) kept.push_back(c);
  }
  std::string name = utf8_encode(kept);
  // Checked after filtering, so a name such as "\x01." also falls back.
  if (name.empty() || name == "." || name == "..") return std::string(kDownloadFallbackFileName);
  return shorten_name(name);
}

std::string candidate_name(std::string_view name, unsigned n) {
  // With no full stop the whole name is the stem: "report" gives "report (2)"; ".bashrc" gives "
  // (1).bashrc".
  const auto dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

Result<Reservation> reserve_download_destination(const std::string& folder,
                                                 std::string_view suggested,
                                                 std::string_view partial_suffix) {
  const std::string name = sanitize_download_name(suggested);
  for (unsigned n = 0; n <= kMaxCandidates; ++n) {
    const std::string path = join_path(folder, n == 0 ? name : candidate_name(name, n));
    struct stat existing {};
    // lstat matches a partial file of any kind, including a symbolic link.
    if (!partial_suffix.empty() &&
        ::lstat((path + std::string(partial_suffix)).c_str(), &existing) == 0) {
      continue;
    }
    int fd;
    do {
      // O_EXCL makes the creation itself the existence check and O_NOFOLLOW refuses a link at the
      // final component; EINTR just retries.
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // Only EEXIST moves on to the next candidate; any other error ends the search.
      if (errno == EEXIST) continue;
      return make_error("cannot create " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    const int stat_rc = ::fstat(fd, &st);
    // errno is saved before close, which may overwrite it.
    const int stat_errno = errno;
    ::close(fd);
    if (stat_rc != 0) {
      ::unlink(path.c_str());
      return make_error("cannot inspect " + path + ": " + std::strerror(stat_errno));
    }
    return Reservation{path, static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
  }
  return make_error("no free name for " + name + " in " + folder);
}

void release_reservation(const Reservation& reservation) {
  struct stat st {};
  // lstat rather than stat, so a link put at the path is judged as itself and never followed to
  // another file.
  if (::lstat(reservation.path.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode)) return;
  // A different device or inode means the path now names another file, which is left alone.
  if (static_cast<std::uint64_t>(st.st_dev) != reservation.dev ||
      static_cast<std::uint64_t>(st.st_ino) != reservation.ino)
    return;
  ::unlink(reservation.path.c_str());
}

void PendingDownloads::record(const std::string& url, Reservation destination) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(url, std::move(destination));
}

std::optional<Reservation> PendingDownloads::take(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(url);
  if (it == entries_.end()) return std::nullopt;
  // Moved out before the erase invalidates the iterator.
  Reservation taken = std::move(it->second);
  entries_.erase(it);
  return taken;
}

std::string download_display_name(const std::optional<std::string>& final_path,
                                  std::string_view url_text) {
  if (final_path) {
    std::string_view last = *final_path;
    const auto slash = last.rfind('/');
    if (slash != std::string_view::npos) last.remove_prefix(slash + 1);
    // Goes through the same UTF-8 decoding as sanitize_download_name before being shown; a path
    // ending in "/" has an empty last part and falls to the URL.
    if (!last.empty()) return utf8_encode(utf8_decode(last));
  }
  auto parsed = url::parse(url_text);
  if (parsed && !parsed->has_opaque_path && parsed->scheme != "blob" && !parsed->path.empty() &&
      !parsed->path.back().empty()) {
    // Segments keep their percent-escapes, so this is the text as written.
    return parsed->path.back();
  }
  return std::string(kDownloadFallbackDisplayName);
}

Result<Reservation> download_requested(PendingDownloads& pending, const std::string& folder,
                                       const std::string& url, std::string_view suggested_name,
                                       std::string_view partial_suffix) {
  auto reserved = reserve_download_destination(folder, suggested_name, partial_suffix);
  // Only a successful reservation is recorded; the caller gets the same reservation back to keep
  // with its download.
  if (reserved) pending.record(url, reserved.value());
  return reserved;
}

void download_finished(Desktop& desktop, PendingDownloads& pending, const std::string& url,
                       const std::optional<std::string>& path, bool success,
                       const std::optional<Reservation>& own_reservation) {
  // Taken before the success check, so the entry is dropped whether the download succeeded or not.
  std::optional<Reservation> recorded = pending.take(url);
  if (!success) {
    if (own_reservation) release_reservation(*own_reservation);
    return;
  }
  std::optional<std::string> final_path = path;
  // When the web view reports no path, the destination recorded at request time is used.
  if (!final_path && recorded) final_path = recorded->path;
  const std::string body = isolate_outside_text(download_display_name(final_path, url)) +
                           std::string(kDownloadDoneBodySuffix);
  if (final_path) {
    (void)desktop.notifier.show_file_notice(std::string(kDownloadDoneTitle), body, *final_path);
  } else {
    (void)desktop.notifier.show(std::nullopt, std::string(kDownloadDoneTitle), body);
  }
}

}  // namespace quorvel
