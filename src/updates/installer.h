#pragma once
// Installs a release package over the installed tree the running program
// belongs to.
//
// The installed tree is <prefix>/bin/quorvel with <prefix>/share/applications,
// share/icons, share/metainfo and share/quorvel, and nothing else. Only a tree
// that carries the release marker (written by the release package, never by a
// plain `cmake --install`) and holds nothing but Quorvel is updated, so a build
// folder, a hand-made install or a prefix shared with other software is never
// touched. The package is a .tar.gz holding that tree under one top
// folder. It is unpacked into a fresh sibling folder, checked, synced and
// swapped in with one atomic exchange; any failure before the swap leaves the
// installed tree as it was and removes the staging folder. The replaced tree
// stays beside the new one (the running process still executes from it) until
// the next start removes it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::updates {

inline constexpr std::string_view kExecutableName = "quorvel";
// Relative to the prefix; its first line is release_line() of the tree's version.
inline constexpr std::string_view kReleaseMarkerPath = "share/quorvel/release";

struct InstallOptions {
  std::uint64_t max_total_bytes = std::uint64_t{1} << 30;  // unpacked file data
  std::size_t max_entries = 20000;
  // Swap with renameat2(RENAME_EXCHANGE); false takes the two-rename path
  // that file systems without the exchange use.
  bool exchange = true;
};

// "quorvel <version> <platform>": what a release's signature binds and its
// marker file holds.
std::string release_line(std::string_view version, std::string_view platform);

// The prefix of the installed tree that `executable` (an absolute path, the
// program's own) belongs to, canonical. An error when it is not such a tree.
Result<std::string> installed_prefix(const std::string& executable);

// Unpacks `package` (a signed release of `version` for this platform) and
// swaps it in for the tree of `executable`.
Result<void> install_package(std::span<const std::uint8_t> package, std::string_view version,
                             const std::string& executable, const InstallOptions& options = {});

// Removes what an earlier update left beside the installed tree: the tree it
// replaced and any interrupted staging folder. Does nothing for a program
// that is not in an installed tree.
void remove_previous_install(const std::string& executable);

}  // namespace quorvel::updates
