// Package installation into a scratch folder: no crash on any package; every
// install, refused or not, writes nothing outside the install folder and its
// staging siblings, leaves no link in the installed tree that points out of
// it, and a refused one leaves the installed tree as it was.
//
// Packages are tried as plain .tar too (the installer accepts either), so
// the fuzzer's mutations reach the entries instead of breaking the gzip.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "updates/installer.h"
#include "updates/manifest.h"

namespace fs = std::filesystem;
using namespace quorvel::updates;

namespace {

struct Scratch {
  fs::path root;    // holds "opt" and "outside" only
  fs::path parent;  // root/opt: the install folder's folder
  fs::path prefix;  // root/opt/quorvel: the installed tree
  std::string exe;
};

void write_file(const fs::path& path, const std::string& content, fs::perms perms) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  fs::permissions(path, perms);
}

// The installed tree of version 0.1.1, made anew before every input.
void lay_installed_tree(const Scratch& s) {
  std::error_code ec;
  fs::remove_all(s.parent, ec);
  fs::create_directories(s.prefix / "bin");
  fs::create_directories(s.prefix / "share/quorvel");
  write_file(s.prefix / "bin/quorvel", "old program", fs::perms(0755));
  write_file(s.prefix / "share/quorvel/release", release_line("0.1.1", this_platform_key()) + "\n",
             fs::perms(0644));
}

const Scratch& scratch() {
  static const Scratch s = [] {
    // Memory-backed when there is one: every install syncs its tree.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/quorvel-install-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    Scratch made;
    made.root = pattern;
    made.parent = made.root / "opt";
    made.prefix = made.parent / "quorvel";
    made.exe = (made.prefix / "bin/quorvel").string();
    fs::create_directories(made.root / "outside");
    ::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch().root, ec);
    });
    return made;
  }();
  return s;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Every link under `tree`, followed to the end, lands inside `tree` (or
// nowhere: a dangling link inside points at nothing outside either).
void check_links_inside(const fs::path& tree) {
  const fs::path canonical_tree = fs::canonical(tree);
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (!entry.is_symlink()) continue;
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(entry.path(), ec);
    if (ec) continue;  // a loop resolves to nothing
    const auto relative = target.lexically_relative(canonical_tree);
    FUZZ_CHECK(!relative.empty() && *relative.begin() != "..");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& s = scratch();
  lay_installed_tree(s);

  InstallOptions options;
  options.max_total_bytes = 1 << 20;
  options.max_entries = 200;
  const auto result = install_package(std::span(data, size), "0.2.0", s.exe, options);

  FUZZ_CHECK(names_in(s.root) == (std::vector<std::string>{"opt", "outside"}));
  FUZZ_CHECK(fs::is_empty(s.root / "outside"));
  const auto beside = names_in(s.parent);
  if (result) {
    FUZZ_CHECK(beside == (std::vector<std::string>{".quorvel.old", "quorvel"}));
    check_links_inside(s.prefix);
    remove_previous_install(s.exe);
    FUZZ_CHECK(names_in(s.parent) == std::vector<std::string>{"quorvel"});
  } else {
    FUZZ_CHECK(beside == std::vector<std::string>{"quorvel"});
    FUZZ_CHECK(names_in(s.prefix) == (std::vector<std::string>{"bin", "share"}));
    std::ifstream program(s.exe, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(program)), {});
    FUZZ_CHECK(content == "old program");
  }
  return 0;
}
