/*
 * Builds the configuration object that the main window's pages see and splices its JSON into the
 * embedded bridge script. make_desktop_config gathers the origin, platform, start path and
 * compiled-in version; serialize turns them into compact JSON; assemble_bridge_script puts that
 * JSON in place of each placeholder; bridge_script_for chains the last two.
 */
#include "core/desktop_config.h"

#include <nlohmann/json.hpp>

#include "core/build_config.h"
#include "core/embedded.h"
#include "core/service_config.h"

namespace quorvel {

namespace {
constexpr std::string_view kPlaceholder = "__QV_CONFIG__";
}

DesktopConfig make_desktop_config(const url::Url& service_url, std::string_view platform_name,
                                  std::string start_path) {
  return DesktopConfig{origin_string(service_url), std::string(platform_name),
                       std::move(start_path), std::string(kVersion)};
}

std::string serialize(const DesktopConfig& config) {
  // nlohmann::json keeps object members in a std::map, so the key order is the
  // writer's (byte order), whatever order the members are set in.
  nlohmann::json object = nlohmann::json::object();
  object["version"] = config.version;
  object["startPath"] = config.start_path;
  object["platform"] = config.platform;
  object["base"] = config.base;
  // An indent of -1 gives compact output, false keeps non-ASCII unescaped, and the replace handler
  // writes U+FFFD for invalid UTF-8 instead of throwing.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string assemble_bridge_script(std::string_view script, std::string_view config_json) {
  std::string out;
  out.reserve(script.size() + config_json.size());
  std::size_t from = 0;
  for (std::size_t at = script.find(kPlaceholder); at != std::string_view::npos;
       at = script.find(kPlaceholder, from)) {
    out.append(script.substr(from, at - from));
    out.append(config_json);
    // The search resumes after the placeholder, never inside the inserted JSON, so
    // "a__QV_CONFIG__b" with "{}" gives "a{}b" even if the JSON held the placeholder text.
    from = at + kPlaceholder.size();
  }
  out.append(script.substr(from));
  return out;
}

std::string bridge_script_for(const DesktopConfig& config) {
  return assemble_bridge_script(embedded::bridge_script(), serialize(config));
}

}  // namespace quorvel
