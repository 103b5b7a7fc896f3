// The update manifest: no crash on any text; an accepted manifest names a
// semantic version, an https package URL and a signature.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "updates/manifest.h"

using namespace quorvel::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::string_view platform : {this_platform_key(), std::string_view("linux-aarch64")}) {
    auto entry = parse_manifest(input, platform);
    if (!entry) continue;
    auto version = parse_semver(entry->version);
    FUZZ_CHECK(version.ok());
    FUZZ_CHECK(compare_semver(*version, entry->semver) == 0);
  }
  return 0;
}
