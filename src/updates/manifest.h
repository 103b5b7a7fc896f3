#pragma once
// The update manifest ("latest.json") and this machine's platform key.

#include <string>
#include <string_view>

#include "core/result.h"
#include "updates/semver.h"

namespace quorvel::updates {

// "linux-x86_64" or "linux-aarch64": the manifest's platform entry for this
// build and the platform named in a package's signed comment.
std::string_view this_platform_key();

struct ManifestEntry {
  std::string version;  // the manifest's text, shown to the user
  SemVer semver;
  std::string url;        // where the package is downloaded
  std::string signature;  // Base64 of the package's minisign signature file
};

// Reads `version` (must be a semantic version) and the package for
// `platform`: `platforms[platform]` with `url` and `signature`, else the
// top-level `url` and `signature`. `notes` and `pub_date` are not read.
// Anything else missing or of the wrong type is an error.
Result<ManifestEntry> parse_manifest(std::string_view json_text, std::string_view platform);

}  // namespace quorvel::updates
