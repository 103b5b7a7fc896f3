#pragma once
// The program's own folders under the user's data, cache and config folders.
// One that cannot be made or used stops the start with a message, before
// the web engine (which needs them) is set up.

#include <string>
#include <vector>

#include "core/result.h"

namespace quorvel {

struct OwnFolder {
  std::string what;  // the folder's Dutch name in a message, e.g. "gegevensmap"
  std::string path;  // e.g. $XDG_DATA_HOME/nl.quorvel.desktop
};

// Creates each folder (and its missing parents, mode 0700) and checks that it
// is a folder the program can write into. The first that fails gives the
// error: "de <what> <path> is niet bruikbaar (<reason>)".
Result<void> prepare_own_folders(const std::vector<OwnFolder>& folders);

}  // namespace quorvel
