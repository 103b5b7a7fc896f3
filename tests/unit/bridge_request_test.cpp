/*
 * Checks that parse_bridge_request turns a JSON text into a command name and an argument object,
 * and which texts it refuses with which message. A missing "args" becomes an empty object.
 * Malformed or wrongly typed input is answered with "invalid bridge request", while input past the
 * nesting or byte limit is answered with "bridge request too large".
 */
#include "core/bridge_request.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// Gives levels opening characters followed by as many closing ones, e.g. nested(2, '[', ']') is
// "[[]]".
std::string nested(int levels, char open, char close) {
  return std::string(static_cast<std::size_t>(levels), open) +
         std::string(static_cast<std::size_t>(levels), close);
}

TEST(ParseBridgeRequest, CommandAndArgs) {
  auto request =
      parse_bridge_request(R"({"id":3,"command":"desktop_notify","args":{"title":"Hoi"}})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->command, "desktop_notify");
  EXPECT_EQ(request->args, nlohmann::json({{"title", "Hoi"}}));

  auto bare = parse_bridge_request(R"({"command":"desktop_print"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, nlohmann::json::object());
}

TEST(ParseBridgeRequest, RefusedRequests) {
  // 63 levels inside args, 64 counting the outer object, is expected to parse, while 65 braces
  // inside args are refused as too large.
  const std::string at_limit = R"({"command":"x","args":)" + nested(63, '[', ']') + "}";
  const std::string too_deep = R"({"command":"x","args":)" + nested(200000, '[', ']') + "}";
  // Brackets inside strings are text, not nesting.
  const std::string deep_text =
      R"({"command":"x","args":{"t":")" + std::string(100000, '[') + R"(\"]"}})";
  // A request cut off before its closing brace counts as malformed, not as too large.
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid bridge request"},
      {"[]", "invalid bridge request"},
      {R"({"command":1})", "invalid bridge request"},
      {R"({"args":{}})", "invalid bridge request"},
      {R"({"command":"x")", "invalid bridge request"},
      {too_deep, "bridge request too large"},
      {R"({"command":"x","args":)" + nested(65, '{', '}') + "}", "bridge request too large"},
      {R"({"command":"x","args":")" + std::string(kBridgeRequestMaxBytes, 'a') + "\"}",
       "bridge request too large"},
  };
  for (const auto& [text, error] : cases) {
    auto request = parse_bridge_request(text);
    // Only the first 80 characters are printed on failure, so the 200000-level case does not flood
    // the output.
    ASSERT_FALSE(request) << text.substr(0, 80);
    EXPECT_EQ(request.error().message, error) << text.substr(0, 80);
  }
  EXPECT_TRUE(parse_bridge_request(at_limit));
  EXPECT_TRUE(parse_bridge_request(deep_text));
}

}  // namespace
}  // namespace quorvel
