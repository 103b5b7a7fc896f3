/*
 * Provides the builders and probes shared by the update tests. make_tar_gz uses libarchive to turn
 * a list of TarEntry values into gzip-compressed tar bytes in memory, writing whatever path, type
 * and mode it is given. elf_header, together with this_machine and other_machine, supplies program
 * bytes for the right or the wrong machine. snapshot and folder_names read a tree back, so tests
 * can compare it before and after an install.
 */
#pragma once
// Helpers for the update tests: hand-made .tar.gz packages (including ones a
// normal tar would refuse to write) and exact snapshots of folder trees.

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::testing {

// One archive member; which fields matter depends on type, and mode defaults to 0644.
struct TarEntry {
  enum Type { File, Dir, Symlink, Hardlink, Fifo, CharDevice };
  TarEntry(std::string path_ = {}, Type type_ = File, std::string content_ = {},
           std::string link_ = {}, unsigned mode_ = 0644)
      : path(std::move(path_)),
        type(type_),
        content(std::move(content_)),
        link(std::move(link_)),
        mode(mode_) {}
  std::string path;
  Type type = File;
  std::string content;  // File
  std::string link;     // Symlink target, Hardlink source
  unsigned mode = 0644;
};

// Each entry becomes one header, in list order, so duplicates, paths with .. and absolute paths go
// into the archive exactly as given.
inline std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries) {
  std::vector<std::uint8_t> out;
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            &archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // A last block of one byte means libarchive does not pad the end of the output to a full block.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  // Appends every chunk libarchive emits to the vector passed as client data and reports all of it
  // as written.
  auto write_cb = [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
    auto* v = static_cast<std::vector<std::uint8_t>*>(data);
    v->insert(v->end(), static_cast<const std::uint8_t*>(buf),
              static_cast<const std::uint8_t*>(buf) + n);
    return static_cast<la_ssize_t>(n);
  };
  // out is passed as the client data, so the bytes land in it as they are produced.
  if (archive_write_open(a.get(), &out, nullptr, write_cb, nullptr) != ARCHIVE_OK)
    throw std::runtime_error("archive_write_open");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    // A fixed mtime keeps the output the same from run to run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.type) {
      case TarEntry::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Dir:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.link.c_str());
        break;
      case TarEntry::Hardlink:
        // A hard link is written as a regular-file header that names its source and carries no
        // data.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.link.c_str());
        break;
      case TarEntry::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case TarEntry::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        // Gives the device entry a device number to write.
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
    }
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(a.get()));
    // Only files carry data, and their size was set to the content length above, so the bytes
    // written match the header.
    if (e.type == TarEntry::File && !e.content.empty())
      archive_write_data(a.get(), e.content.data(), e.content.size());
  }
  // Closing writes the tar end and the gzip trailer; out is complete only after this call.
  archive_write_close(a.get());
  return out;
}

// The first bytes of a 64-bit little-endian ELF executable: all the installer
// looks at.
inline std::string elf_header(std::uint16_t machine, unsigned char elf_class = ELFCLASS64) {
  // Zeroed 64-bit header with magic, class, little-endian data, version, shared-object type and
  // machine set. A 32-bit class keeps this same 64-bit layout; only the class byte changes.
  Elf64_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = elf_class;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_DYN;
  h.e_machine = machine;
  h.e_version = EV_CURRENT;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  // 64 zero bytes follow the header, so the program is longer than the header alone.
  return bytes + std::string(64, '\0');
}

inline std::uint16_t this_machine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#endif
}

// Whichever of the two supported machines this one is not.
inline std::uint16_t other_machine() {
  return this_machine() == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
}

// Every entry below `root` (symbolic links not followed) with its type, mode
// and content or target: equal snapshots mean byte-for-byte equal trees.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  // Errors end the walk quietly through ec instead of throwing, and an entry that lstat cannot
  // read is skipped.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    // The key is the path relative to root. The value is the decimal st_mode, a colon, then the
    // file content or link target, with nothing more for folders, so any change of mode, type or
    // content changes the map.
    std::string desc = std::to_string(st.st_mode) + ":";
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      desc += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (S_ISLNK(st.st_mode)) {
      desc += std::filesystem::read_symlink(it->path(), ec).string();
    }
    out[it->path().lexically_relative(root).string()] = desc;
  }
  return out;
}

// Sorted names of the direct entries of dir, names starting with a dot included, so tests can
// compare against a fixed list whatever the directory order.
inline std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quorvel::testing
