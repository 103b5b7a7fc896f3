/*
 * Creates and checks the program's own folders in the given order; the first folder that fails
 * stops the loop, and its Dutch error names that folder.
 */
#include "core/own_folders.h"

#include <unistd.h>

#include <filesystem>

#include "core/atomic_file.h"

namespace quorvel {

namespace {

Error unusable(const OwnFolder& folder, const std::string& reason) {
  return make_error("de " + folder.what + " " + folder.path + " is niet bruikbaar (" + reason +
                    ")");
}

}  // namespace

Result<void> prepare_own_folders(const std::vector<OwnFolder>& folders) {
  for (const OwnFolder& folder : folders) {
    if (!create_folders(folder.path, 0700)) {
      return unusable(folder, "de map kan niet worden gemaakt");
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder.path, ec)) return unusable(folder, "geen map");
    // Write and search rights are checked together, because without search the program cannot
    // create or open anything inside the folder even when it may write to it.
    if (::access(folder.path.c_str(), W_OK | X_OK) != 0) {
      return unusable(folder, "geen schrijfrechten");
    }
  }
  return {};
}

}  // namespace quorvel
