/*
 * Tests that a DesktopConfig serialises to compact JSON with its keys in sorted order and only
 * JSON string escaping applied. It also tests that the bridge script gets that JSON in place of
 * each "__QV_CONFIG__" placeholder, with the inserted text never searched again.
 */
#include "core/desktop_config.h"

#include <gtest/gtest.h>

#include "core/embedded.h"
#include "fakes.h"

namespace quorvel {
namespace {

TEST(DesktopConfig, DevelopmentServiceSerialisesCompactWithSortedKeys) {
  const auto service = testing::parse_url_or_throw("http://localhost:3000/");
  EXPECT_EQ(serialize(make_desktop_config(service, "linux", "/dashboard")),
            R"({"base":"http://localhost:3000","platform":"linux","startPath":"/dashboard",)"
            R"("version":"0.1.1"})");
}

TEST(DesktopConfig, StartPathWithQueryIsWrittenUnchanged) {
  const DesktopConfig config{"https://app.quorvel.nl", "linux", "/dashboard/klanten?tab=2&q=a%20b",
                             "0.1.1"};
  EXPECT_EQ(serialize(config),
            R"({"base":"https://app.quorvel.nl","platform":"linux",)"
            R"("startPath":"/dashboard/klanten?tab=2&q=a%20b","version":"0.1.1"})");
}

TEST(DesktopConfig, StringsUseJsonEscapingOnly) {
  struct Case {
    std::string value;
    std::string written;
  };
  // Each case pairs a start path with its JSON form. Quote, backslash and control bytes are
  // escaped, while a slash, non-ASCII text and "</script>" stay as they are. An invalid byte such
  // as 0xFF is replaced by a three-byte sequence rather than dropped.
  const Case cases[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a\nb\tc", R"("a\nb\tc")"},
      {std::string("a\x01"
                   "b"),
       R"("a\u0001b")"},
      {"/x/y", R"("/x/y")"},
      {"Über café €", "\"Über café €\""},
      {"</script>", R"("</script>")"},
      {std::string("a\xff"
                   "b"),
       "\"a\xEF\xBF\xBD"
       "b\""},
  };
  for (const auto& c : cases) {
    const DesktopConfig config{"b", "p", c.value, "v"};
    EXPECT_EQ(serialize(config),
              R"({"base":"b","platform":"p","startPath":)" + c.written + R"(,"version":"v"})")
        << c.value;
  }
}

TEST(BridgeScript, EveryPlaceholderIsReplacedOnce) {
  EXPECT_EQ(assemble_bridge_script("f(__QV_CONFIG__);", "{}"), "f({});");
  // Two placeholders can touch: "__QV_CONFIG____QV_CONFIG__" holds two, so with "1" the result
  // begins "11".
  EXPECT_EQ(assemble_bridge_script("__QV_CONFIG____QV_CONFIG__ x __QV_CONFIG__", "1"), "11 x 1");
  EXPECT_EQ(assemble_bridge_script("no placeholder", "{}"), "no placeholder");
  // A value that itself contains the placeholder is inserted, not expanded again.
  EXPECT_EQ(assemble_bridge_script("a(__QV_CONFIG__)b", R"({"p":"__QV_CONFIG__"})"),
            R"(a({"p":"__QV_CONFIG__"})b)");
}

TEST(BridgeScript, EmbeddedScriptCarriesTheConfigInPlaceOfItsPlaceholder) {
  const std::string_view script = embedded::bridge_script();
  ASSERT_NE(script.find("__QV_CONFIG__"), std::string_view::npos);

  const DesktopConfig config{"https://app.quorvel.nl", "linux", "/dashboard", "0.1.1"};
  const std::string assembled = bridge_script_for(config);
  EXPECT_EQ(assembled.find("__QV_CONFIG__"), std::string::npos);
  EXPECT_NE(assembled.find(serialize(config)), std::string::npos);
  // The placeholder is 13 bytes and each replacement changes the length by the config's size minus
  // 13. With none left, this size matches only if the embedded script held exactly one.
  EXPECT_EQ(assembled.size(),
            script.size() - std::string_view("__QV_CONFIG__").size() + serialize(config).size());
}

}  // namespace
}  // namespace quorvel
