/*
 * Builds the compiled-in updater configuration, its JSON form, and the UpdaterSettings derived
 * from it. The values come from build-time macros, so only a test build can swap in its own
 * endpoint and CA file.
 */
#include "updates/updater_config.h"

#include "core/build_config.h"
#include "quorvel/update_settings.h"
#include "updates/manifest.h"
#include "updates/minisign.h"

namespace quorvel::updates {

UpdaterConfig updater_config() {
  UpdaterConfig config;
  std::string endpoint = QUORVEL_UPDATE_TEST_ENDPOINT;
  // A release build always uses the built-in host. A test build falls back to that host when no
  // test endpoint was given.
  if (!QUORVEL_UPDATE_TEST_BUILD || endpoint.empty())
    endpoint = "https://" + std::string(kBuiltinServiceHost) + std::string(kUpdateEndpointPath);
  config.endpoints.push_back(std::move(endpoint));
  // The key file text is stored Base64-encoded, the form in which make_network_updater decodes
  // pubkey.
  config.pubkey = encode_base64(QUORVEL_UPDATE_PUBKEY_FILE_TEXT);
  config.windows.installMode = "passive";
  return config;
}

nlohmann::json updater_config_json(const UpdaterConfig& config) {
  return nlohmann::json{{"endpoints", config.endpoints},
                        {"pubkey", config.pubkey},
                        {"windows", {{"installMode", config.windows.installMode}}}};
}

bool is_test_build() { return QUORVEL_UPDATE_TEST_BUILD != 0; }

UpdaterSettings updater_settings(const UpdaterConfig& config, std::string running_version,
                                 std::string executable) {
  UpdaterSettings settings;
  // One endpoint is configured; an empty list leaves the endpoint empty, which
  // building the updater refuses.
  if (!config.endpoints.empty()) settings.endpoint = config.endpoints.front();
  settings.pubkey = config.pubkey;
  settings.running_version = std::move(running_version);
  settings.platform = std::string(this_platform_key());
  settings.executable = std::move(executable);
  // Only a test build sets its own CA file; otherwise ca_file keeps its default.
  if (QUORVEL_UPDATE_TEST_BUILD) settings.transport.ca_file = QUORVEL_UPDATE_TEST_CA_FILE;
  // For example, running version 1.2.3 gives the user agent Quorvel-Desktop/1.2.3.
  settings.transport.user_agent = "Quorvel-Desktop/" + settings.running_version;
  return settings;
}

}  // namespace quorvel::updates
