#pragma once
// The updater's part of the built-in application configuration, and the
// settings the program's updater is built from. Everything here is fixed when
// the program is built.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "updates/updater.h"

namespace quorvel::updates {

// The plugin name the configuration is registered under.
inline constexpr std::string_view kUpdaterPluginName = "updater";
inline constexpr std::string_view kUpdateEndpointPath = "/desktop/latest.json";

struct WindowsUpdaterConfig {
  std::string installMode;  // "basicUi", "quiet" or "passive"
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // 152 characters: Base64 of the minisign public key file
  WindowsUpdaterConfig windows;
};

// The compiled-in configuration: the built-in host's "/desktop/latest.json"
// (QUORVEL_URL does not move it; a test build may name a local endpoint),
// the configured public key, and the passive Windows installer.
UpdaterConfig updater_config();

// The configuration as its JSON object, with exactly the keys `endpoints`,
// `pubkey` and `windows` {`installMode`}.
nlohmann::json updater_config_json(const UpdaterConfig& config);

// True in a test build (local endpoint and CA allowed).
bool is_test_build();

// The settings of the program's updater: `config` plus this machine's
// platform, the running version, the program's path and the transport bounds
// (a test build's CA file included).
UpdaterSettings updater_settings(const UpdaterConfig& config, std::string running_version,
                                 std::string executable);

}  // namespace quorvel::updates
