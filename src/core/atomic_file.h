#pragma once
// Writing a small file so that readers see either the old content or the new
// content, never a mix, also across a crash or a power cut.

#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel {

// Creates the missing folders of `path` (mode 0700, as for per-user config
// folders), writes `content` to a fresh temporary file beside it (created with
// O_EXCL, `mode` masked by the umask), flushes it to disk, renames it over
// `path` and flushes the folder. On any failure the temporary file is removed
// and `path` is left exactly as it was.
Result<void> write_file_atomically(const std::string& path, std::string_view content,
                                   unsigned mode = 0644);

// Creates `folder` and its missing parents with `mode` (masked by the umask).
// Succeeds when the folder exists already.
Result<void> create_folders(const std::string& folder, unsigned mode);

}  // namespace quorvel
