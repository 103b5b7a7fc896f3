#pragma once
// The configuration object every page of the main window sees as
// window.__QUORVEL_DESKTOP__, and the bridge script that carries it.

#include <string>
#include <string_view>

#include "core/url/url.h"

namespace quorvel {

struct DesktopConfig {
  std::string base;        // origin_string(service_url)
  std::string platform;    // the backend's platform name, "linux" on GTK
  std::string start_path;  // the start path, e.g. "/dashboard"
  std::string version;     // the application's version text
};

// The config for this build: base from the service URL, the platform name the
// backend reports and the compiled-in version.
DesktopConfig make_desktop_config(const url::Url& service_url, std::string_view platform_name,
                                  std::string start_path);

// Compact JSON with the keys in byte order ("base", "platform", "startPath",
// "version"); JSON escaping only, "/" and non-ASCII written as they are.
std::string serialize(const DesktopConfig& config);

// Replaces every occurrence of __QV_CONFIG__ in `script` with `config_json`.
std::string assemble_bridge_script(std::string_view script, std::string_view config_json);

// The embedded bridge script with `config` filled in.
std::string bridge_script_for(const DesktopConfig& config);

}  // namespace quorvel
