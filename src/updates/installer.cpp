#include "updates/installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "updates/manifest.h"

namespace quorvel::updates {
namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct ArchiveReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string staging_prefix(const std::string& name) { return "." + name + ".staging-"; }
std::string old_name(const std::string& name) { return "." + name + ".old"; }

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a folder tree without following symbolic links.
void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) diagnostics::debug("updates", "a left-over tree stays: " + ec.message());
}

// Splits an archive path into components, dropping "." and empty ones.
// Nothing for an absolute path or one with "..".
std::optional<std::vector<std::string>> archive_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

// A symbolic link at `link_parts` (inside the tree, without the top folder)
// pointing at `target` must be relative and stay inside the tree as text; a
// first, cheap refusal (the whole chain is checked after unpacking).
bool symlink_stays_inside(const std::vector<std::string>& link_parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  long depth = static_cast<long>(link_parts.size()) - 1;  // the link's folder
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    std::string_view part = target.substr(start, slash - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Resolves the link at `link_parts` below `root` the way the kernel would,
// following every link already unpacked there: a chain of links, each
// harmless as text ("up -> .", "esc -> up/up/../.."), can still point
// outside. False when a step climbs above `root`, meets an absolute target or
// follows more links than the kernel would.
bool link_resolves_inside(const std::string& root, const std::vector<std::string>& link_parts) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  std::vector<std::string> current;
  std::vector<std::string> pending(link_parts.rbegin(), link_parts.rend());  // back = next
  int followed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (current.empty()) return false;
      current.pop_back();
      continue;
    }
    std::string path = root;
    for (const auto& p : current) path += "/" + p;
    path += "/" + part;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // Missing parts resolve as text: nothing unpacked can change them now.
      current.push_back(std::move(part));
      continue;
    }
    if (++followed > kMaxLinks) return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0 || target[0] == '/') return false;
    const auto target_parts = split_components(std::string_view(target, static_cast<size_t>(n)));
    pending.insert(pending.end(), target_parts.rbegin(), target_parts.rend());
  }
  return true;
}

// Every link in the unpacked tree, resolved against the whole tree, stays in
// it. Checked once everything is unpacked, so the order of entries in the
// package does not matter.
Result<void> check_links_stay_inside(const std::string& staging) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(staging, fs::directory_options::none, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const auto relative = it->path().lexically_relative(staging);
    std::vector<std::string> parts;
    for (const auto& p : relative) parts.push_back(p.string());
    if (!link_resolves_inside(staging, parts)) return make_error("symbolic link leaves the tree");
  }
  if (ec) return make_error("cannot read the unpacked tree");
  return {};
}

Result<void> extract(std::span<const std::uint8_t> package, const std::string& staging,
                     const InstallOptions& options) {
  std::unique_ptr<archive, ArchiveReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, ArchiveWriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return make_error("libarchive unavailable");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Absolute staging paths are built here from checked entry names, so the
  // no-absolute-paths flag (which would refuse them) is replaced by the
  // checks below; symlink and ".." protection stay on in libarchive too.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK)
    return make_error("package is not a .tar.gz");

  std::optional<std::string> top;
  std::size_t entries = 0;
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return make_error("damaged package");
    if (++entries > options.max_entries) return make_error("too many entries");

    const char* raw_path = archive_entry_pathname(entry);
    if (!raw_path) return make_error("entry without a name");
    auto parts = archive_components(raw_path);
    if (!parts || parts->empty()) return make_error("unsafe entry name");
    if (!top) top = parts->front();
    if (parts->front() != *top) return make_error("more than one top folder");
    parts->erase(parts->begin());

    if (archive_entry_hardlink(entry)) return make_error("hard links are not allowed");
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return make_error("only files, folders and symbolic links are allowed");
    if (parts->empty()) {
      if (type != AE_IFDIR) return make_error("top entry is not a folder");
      continue;  // the staging folder stands for the top folder
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !symlink_stays_inside(*parts, target))
        return make_error("symbolic link leaves the tree");
    }
    // No set-id, sticky or group/other write bits; the owner can always
    // read (and write, so the tree can be replaced later).
    const auto perm = archive_entry_perm(entry);
    if (type == AE_IFDIR) archive_entry_set_perm(entry, (perm & 0755) | 0700);
    if (type == AE_IFREG) archive_entry_set_perm(entry, (perm & 0755) | 0600);
    if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > options.max_total_bytes - total)
      return make_error("package too large when unpacked");

    std::string dest = staging;
    for (const auto& p : *parts) dest += "/" + p;
    archive_entry_set_pathname(entry, dest.c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return make_error(std::string("cannot unpack: ") + archive_error_string(out.get()));

    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (size > options.max_total_bytes - total)
          return make_error("package too large when unpacked");
        total += size;
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
          return make_error("cannot write unpacked file");
      }
      if (r != ARCHIVE_EOF) return make_error("damaged package");
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return make_error("cannot finish unpacked file");
  }
  if (!top) return make_error("empty package");
  if (archive_write_close(out.get()) != ARCHIVE_OK) return make_error("cannot finish unpacking");
  return check_links_stay_inside(staging);
}

std::uint16_t this_elf_machine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#endif
}

// The new program must be a little-endian 64-bit ELF executable for this
// machine, so a package built for another platform is refused before the swap.
Result<void> check_executable(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return make_error("package has no program");
  if (!(st.st_mode & S_IXUSR)) return make_error("program is not executable");
  Elf64_Ehdr header;
  if (::pread(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
    return make_error("program is not an ELF file");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB)
    return make_error("program is not a 64-bit ELF file");
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
    return make_error("program is not an executable");
  if (header.e_machine != this_elf_machine()) return make_error("program is for another machine");
  return {};
}

Result<void> check_marker(const std::string& path, std::string_view version) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096)
    return make_error("package has no release marker");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (::pread(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    return make_error("cannot read release marker");
  std::string first = text.substr(0, text.find('\n'));
  if (first != release_line(version, this_platform_key()))
    return make_error("package is not the release it was signed as");
  return {};
}

// The tree holds Quorvel alone: bin/quorvel and share/{applications, icons,
// metainfo, quorvel}. A prefix shared with other software (/usr, ~/.local)
// must never be swapped out as a whole, whatever marker it carries.
bool holds_only_quorvel(const fs::path& prefix) {
  auto only = [](const fs::path& dir, std::initializer_list<std::string_view> allowed) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
      if (ec) return false;
      const std::string name = it->path().filename().string();
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return false;
    }
    return !ec;
  };
  return only(prefix, {"bin", "share"}) && only(prefix / "bin", {kExecutableName}) &&
         only(prefix / "share", {"applications", "icons", "metainfo", "quorvel"});
}

// Removes the staging folder unless dismissed (after the swap it holds the
// old tree, which stays).
class StagingGuard {
 public:
  explicit StagingGuard(std::string path) : path_(std::move(path)) {}
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;
  ~StagingGuard() {
    if (!path_.empty()) remove_tree(path_);
  }
  void dismiss() { path_.clear(); }

 private:
  std::string path_;
};

Result<void> swap_in(int parent_fd, const std::string& staging_name, const std::string& name,
                     const std::string& parent, bool exchange) {
  const std::string old = old_name(name);
  // A replaced tree from an update whose successor never started.
  remove_tree(parent + "/" + old);
  if (exchange) {
    if (::renameat2(parent_fd, staging_name.c_str(), parent_fd, name.c_str(), RENAME_EXCHANGE) ==
        0) {
      // The staging name now holds the old tree; keep it under the old name.
      ::renameat(parent_fd, staging_name.c_str(), parent_fd, old.c_str());
      return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return make_error("cannot swap in the new version");
  }
  if (::renameat(parent_fd, name.c_str(), parent_fd, old.c_str()) != 0)
    return make_error("cannot move the installed version aside");
  if (::renameat(parent_fd, staging_name.c_str(), parent_fd, name.c_str()) != 0) {
    ::renameat(parent_fd, old.c_str(), parent_fd, name.c_str());  // put it back
    return make_error("cannot move the new version in place");
  }
  return {};
}

}  // namespace

std::string release_line(std::string_view version, std::string_view platform) {
  return std::string(kExecutableName) + " " + std::string(version) + " " + std::string(platform);
}

Result<std::string> installed_prefix(const std::string& executable) {
  if (executable.empty() || executable.front() != '/') return make_error("no program path");
  char resolved[PATH_MAX];
  if (!::realpath(executable.c_str(), resolved)) return make_error("program path does not exist");
  fs::path exe(resolved);
  if (exe.filename() != kExecutableName || exe.parent_path().filename() != "bin")
    return make_error("program is not in an installed tree");
  fs::path prefix = exe.parent_path().parent_path();
  if (prefix == prefix.root_path()) return make_error("program is not in an installed tree");
  if (!is_directory(prefix.string()) || !is_regular_file((prefix / kReleaseMarkerPath).string()))
    return make_error("program is not in an installed tree");
  if (!holds_only_quorvel(prefix)) return make_error("install folder holds more than Quorvel");
  return prefix.string();
}

Result<void> install_package(std::span<const std::uint8_t> package, std::string_view version,
                             const std::string& executable, const InstallOptions& options) {
  auto prefix_result = installed_prefix(executable);
  if (!prefix_result) return prefix_result.error();
  const fs::path prefix(prefix_result.value());
  const std::string parent = prefix.parent_path().string();
  const std::string name = prefix.filename().string();

  Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return make_error("cannot open the install folder");
  std::string staging = parent + "/" + staging_prefix(name) + "XXXXXX";
  if (!::mkdtemp(staging.data())) return make_error("install folder is not writable");
  StagingGuard guard(staging);
  const std::string staging_name = fs::path(staging).filename().string();

  if (auto r = extract(package, staging, options); !r) return r;
  if (auto r = check_executable(staging + "/bin/" + std::string(kExecutableName)); !r) return r;
  if (auto r = check_marker(staging + "/" + std::string(kReleaseMarkerPath), version); !r) return r;
  if (!holds_only_quorvel(staging)) return make_error("package holds more than Quorvel");

  // mkdtemp made the folder private; the new tree is as readable as the old.
  struct stat prefix_st;
  Fd staging_fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!staging_fd || ::stat(prefix.c_str(), &prefix_st) != 0 ||
      ::fchmod(staging_fd.get(), (prefix_st.st_mode & 0755) | 0700) != 0)
    return make_error("cannot prepare the new version");
  if (::syncfs(staging_fd.get()) != 0) return make_error("cannot sync the new version");

  if (auto r = swap_in(parent_fd.get(), staging_name, name, parent, options.exchange); !r) return r;
  guard.dismiss();
  ::fsync(parent_fd.get());
  return {};
}

void remove_previous_install(const std::string& executable) {
  auto prefix_result = installed_prefix(executable);
  if (!prefix_result) {
    diagnostics::debug("updates", "no earlier tree to remove: " + prefix_result.error().message);
    return;
  }
  const fs::path prefix(prefix_result.value());
  const std::string name = prefix.filename().string();
  const std::string staging = staging_prefix(name);
  std::error_code ec;
  std::vector<std::string> leftovers;
  for (fs::directory_iterator it(prefix.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if ((entry == old_name(name) ||
         (entry.starts_with(staging) && entry.size() == staging.size() + 6)) &&
        is_directory(it->path().string()))
      leftovers.push_back(it->path().string());
  }
  for (const auto& path : leftovers) remove_tree(path);
}

}  // namespace quorvel::updates
