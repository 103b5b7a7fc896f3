#pragma once
// The command bridge's request text (page → shell): {"id":…,"command":"…",
// "args":{…}}. The text comes from whatever document the window shows, so it
// is bounded before it is parsed: a request may not make the shell spend
// more than its size in memory nor recurse deeper than a few levels.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel {

inline constexpr std::size_t kBridgeRequestMaxBytes = 1 << 20;
inline constexpr int kBridgeRequestMaxDepth = 64;

struct BridgeRequest {
  std::string command;
  // The arguments as sent ({} when absent); looked at only once the command
  // is allowed for the calling page.
  nlohmann::json args;
};

// Parses a request. Refused with "invalid bridge request" when it is not a
// JSON object with a string "command"; with "bridge request too large" beyond
// kBridgeRequestMaxBytes or kBridgeRequestMaxDepth levels of nesting.
Result<BridgeRequest> parse_bridge_request(std::string_view text);

}  // namespace quorvel
