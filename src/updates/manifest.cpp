/*
 * Parses the update manifest JSON into a ManifestEntry for one platform, and gives the platform
 * key this build was compiled for. parse_manifest parses without exceptions and requires a
 * semantic version. It then takes url and signature from platforms[platform] when that entry
 * exists, and from the top level only when it does not.
 */
#include "updates/manifest.h"

#include <nlohmann/json.hpp>

namespace quorvel::updates {

// The key is fixed at compile time, so a build for any other architecture fails instead of getting
// a key.
std::string_view this_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "self-updates are built for x86_64 and aarch64 only"
#endif
}

namespace {

// Returns null both when the key is missing and when its value is not a string, so callers treat a
// wrong type as absent.
const std::string* string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

Result<ManifestEntry> parse_manifest(std::string_view json_text, std::string_view platform) {
  // With exceptions off, malformed text yields a discarded value instead of throwing, which the
  // next line turns into an error.
  auto doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return make_error("manifest is not a JSON object");

  const std::string* version = string_member(doc, "version");
  if (!version) return make_error("manifest has no version");
  auto semver = parse_semver(*version);
  if (!semver) return make_error("manifest version is not a semantic version");

  const std::string* url = nullptr;
  const std::string* signature = nullptr;
  auto platforms = doc.find("platforms");
  if (platforms != doc.end() && !platforms->is_object())
    return make_error("manifest platforms is not an object");
  if (platforms != doc.end()) {
    auto entry = platforms->find(std::string(platform));
    // A present but incomplete entry is an error, not a fallback to the top level:
    // {"platforms":{"linux-x86_64":{"url":"u"}}} fails even when top-level url and signature
    // exist.
    if (entry != platforms->end()) {
      if (!entry->is_object()) return make_error("platform entry is not an object");
      url = string_member(*entry, "url");
      signature = string_member(*entry, "signature");
      if (!url || !signature) return make_error("platform entry lacks url or signature");
    }
  }
  // Reached when there is no platforms object or it has no key for this platform.
  if (!url) {
    url = string_member(doc, "url");
    signature = string_member(doc, "signature");
    if (!url || !signature) return make_error("manifest has no package for this platform");
  }
  return ManifestEntry{*version, std::move(semver.value()), *url, *signature};
}

}  // namespace quorvel::updates
