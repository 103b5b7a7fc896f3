/*
 * Checks parse_manifest, which turns update-manifest JSON into a version, its parsed semantic
 * version, and the package URL and signature for one platform key. Valid inputs cover a
 * per-platform table, a top-level url and signature, and both together. When both are present, the
 * platform's entry wins, and the top level is used only if the table has no entry for the key.
 * Malformed JSON, missing or non-text fields, a version that is not semver, or an incomplete entry
 * must each come back as an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "updates/manifest.h"

namespace quorvel::updates {
namespace {

// Only x86_64 and aarch64 builds assert anything; on other machines this test passes without
// checks.
TEST(Manifest, PlatformKeyNamesThisMachine) {
#if defined(__x86_64__)
  EXPECT_EQ(this_platform_key(), "linux-x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(this_platform_key(), "linux-aarch64");
#endif
}

TEST(Manifest, PicksThisPlatformElseTopLevel) {
  struct Case {
    const char* json;
    const char* url;
    const char* signature;
  } cases[] = {
      {R"({"version":"1.4.2","notes":"n","pub_date":"2024-01-01T00:00:00Z","platforms":{
           "darwin-aarch64":{"url":"https://h/mac","signature":"m"},
           "linux-x86_64":{"url":"https://h/linux","signature":"L"}}})",
       "https://h/linux", "L"},
      {R"({"version":"1.4.2","url":"https://h/all","signature":"A"})", "https://h/all", "A"},
      // A platform table without this machine falls back to the top level.
      {R"({"version":"1.4.2","platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"m"}},
           "url":"https://h/all","signature":"A"})",
       "https://h/all", "A"},
      // This machine's entry wins over the top level.
      {R"({"version":"1.4.2","platforms":{"linux-x86_64":{"url":"https://h/linux","signature":"L"}},
           "url":"https://h/all","signature":"A"})",
       "https://h/linux", "L"},
  };
  for (const auto& c : cases) {
    // The platform key is passed in explicitly, so every case gives the same result on any build
    // machine.
    auto m = parse_manifest(c.json, "linux-x86_64");
    ASSERT_TRUE(m.ok()) << c.json << ": " << m.error().message;
    EXPECT_EQ(m->version, "1.4.2");
    // semver fields are compared as text; here it is the middle part of 1.4.2.
    EXPECT_EQ(m->semver.minor, "4");
    EXPECT_EQ(m->url, c.url);
    EXPECT_EQ(m->signature, c.signature);
  }
}

// One case has a linux-x86_64 entry with a url but no signature. It fails even though the top
// level is complete, so an incomplete entry for this platform is neither merged with the top level
// nor replaced by it.
TEST(Manifest, InvalidManifestsAreErrors) {
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"url":"https://h/all","signature":"A"})",                     // no version
      R"({"version":1,"url":"https://h/all","signature":"A"})",         // version not text
      R"({"version":"v1.4.2","url":"https://h/all","signature":"A"})",  // not semver
      R"({"version":"1.4","url":"https://h/all","signature":"A"})",     // not semver
      R"({"version":"1.4.2"})",                                         // no package
      R"({"version":"1.4.2","url":"https://h/all"})",                   // no signature
      R"({"version":"1.4.2","platforms":{"darwin-aarch64":{"url":"https://h/m","signature":"m"}}})",
      R"({"version":"1.4.2","platforms":{"linux-x86_64":{"url":"https://h/l"}},"url":"https://h/a","signature":"A"})",
      R"({"version":"1.4.2","platforms":{"linux-x86_64":"https://h/l"}})",
      R"({"version":"1.4.2","platforms":[],"url":"https://h/a","signature":"A"})",
      R"({"version":"1.4.2","url":"https://h/a","signature":7})",
  };
  for (const char* json : cases) EXPECT_FALSE(parse_manifest(json, "linux-x86_64").ok()) << json;
}

}  // namespace
}  // namespace quorvel::updates
