/*
 * Replaces a file's content in one step: the text goes into a uniquely named temporary file in the
 * same folder, which is written, flushed, closed and then renamed over the target. The folder is
 * flushed afterwards so that the rename lasts. create_folders creates any missing parent folders
 * first, recursing upwards. Fd closes a descriptor on every way out, and every failure after the
 * temporary file exists removes it again.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace quorvel {

namespace {

Error errno_error(std::string_view what, const std::string& path, int error) {
  return make_error(std::string(what) + " " + path + ": " + std::strerror(error));
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  // Closes now and reports the error of close(2), which can be the first sign
  // of a failed write on some file systems.
  int close() {
    // An already closed descriptor gives 0, so the destructor after an explicit close() does
    // nothing.
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// For example "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// For "/x/state" this gives "/x/.state.tmp-<pid>-<counter>-<random>": a hidden name in the
// target's own folder, so the rename never crosses file systems.
std::string temp_name_for(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random() % 1000000007u);
}

// Loops over short writes and retries after EINTR; returns 0 or the errno of the failed write.
int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

// An existing folder is accepted and an existing non-folder refused. Recursion stops where
// parent_of returns its own argument ("." or "/"): for example "a/b" creates "a" and then "a/b".
Result<void> create_folders(const std::string& folder, unsigned mode) {
  if (folder.empty()) return make_error("empty folder name");
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return make_error("not a folder: " + folder);
  }
  const std::string parent = parent_of(folder);
  if (parent != folder) {
    auto made = create_folders(parent, mode);
    if (!made) return made;
  }
  // EEXIST is tolerated because another process may create the folder between the stat and the
  // mkdir; the stat below then checks that it really is a folder.
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return errno_error("cannot create folder", folder, errno);
  }
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return make_error("not a folder: " + folder);
  }
  return {};
}

Result<void> write_file_atomically(const std::string& path, std::string_view content,
                                   unsigned mode) {
  if (path.empty() || path.back() == '/') return make_error("not a file name: " + path);
  const std::string folder = parent_of(path);
  // Missing parent folders are created with mode 0700, whatever `mode` the file gets.
  if (auto made = create_folders(folder, 0700); !made) return made;

  std::string temp;
  int raw = -1;
  // O_EXCL guarantees a newly created file and O_NOFOLLOW refuses a symlink at that name; a name
  // that exists, or an interrupted open, is retried with a fresh name, up to 100 times.
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = temp_name_for(path);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                 static_cast<mode_t>(mode));
    if (raw < 0 && errno != EEXIST && errno != EINTR) {
      return errno_error("cannot create", temp, errno);
    }
  }
  if (raw < 0) return make_error("no free temporary name beside " + path);

  Fd fd(raw);
  // Each failure closes the descriptor and deletes the temporary file; the message names the
  // target path.
  auto fail = [&](std::string_view what, int error) -> Result<void> {
    fd.close();
    ::unlink(temp.c_str());
    return errno_error(what, path, error);
  };
  if (int e = write_all(fd.get(), content)) return fail("cannot write", e);
  if (::fsync(fd.get()) != 0) return fail("cannot flush", errno);
  // A close error is reported too, since it can be the first sign that a write failed.
  if (int e = fd.close()) return fail("cannot close", e);
  // The rename swaps the file in one step: a reader sees either the old content or the new, never
  // a partial file.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace", errno);

  // Make the rename itself durable; the new content is in place either way,
  // so a failure here is not reported.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    Fd dir_fd(dir);
    (void)::fsync(dir_fd.get());
  }
  return {};
}

}  // namespace quorvel
