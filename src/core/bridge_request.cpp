/*
 * Bounds a bridge request's size and nesting depth with a cheap linear scan, and only then hands
 * it to nlohmann's parser. From the parsed object it takes the string "command" and the raw
 * "args", leaving the arguments unchecked for the caller.
 */
#include "core/bridge_request.h"

namespace quorvel {

namespace {

// The deepest nesting of arrays and objects, outside strings; stops counting
// once past `limit`. Linear, no recursion, whatever the text.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Returns as soon as the limit is passed, so a text of a million opening brackets stops
      // after limit + 1 of them.
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

Error invalid() { return make_error("invalid bridge request"); }

}  // namespace

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
  if (text.size() > kBridgeRequestMaxBytes ||
      nesting_depth(text, kBridgeRequestMaxDepth) > kBridgeRequestMaxDepth) {
    return make_error("bridge request too large");
  }
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // ends as "invalid bridge request".
  nlohmann::json call = nlohmann::json::parse(text, nullptr, false);
  if (!call.is_object()) return invalid();
  auto command = call.find("command");
  if (command == call.end() || !command->is_string()) return invalid();
  BridgeRequest request;
  request.command = command->get<std::string>();
  auto args = call.find("args");
  // "args" is moved out as whatever JSON type the page sent; check_command_args refuses anything
  // but an object or null later.
  request.args = args != call.end() ? std::move(*args) : nlohmann::json::object();
  return request;
}

}  // namespace quorvel
