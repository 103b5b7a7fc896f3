/*
 * Checks parse_semver against the Semantic Versioning grammar and compare_semver against its
 * precedence rules. Acceptance and refusal use literal lists. Ordering uses a strictly rising
 * chain compared in both directions. Equality uses versions that differ only in build metadata.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updates/semver.h"

namespace quorvel::updates {
namespace {

// One accepted major has 23 digits, beyond any 64-bit integer, so size alone may not cause a
// refusal. The refusals cover leading zeros in numbers and in numeric prerelease parts, empty
// parts after - or +, empty dot-separated identifiers, characters other than ASCII letters, digits
// and hyphens, a second +, surrounding spaces and a v prefix.
TEST(SemVer, AcceptsOnlyStrictSemanticVersions) {
  for (const char* ok :
       {"0.0.0", "0.1.1", "1.4.2", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
        "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
        "1.0.0+21AF26D3----117B344092BD", "99999999999999999999999.0.0"}) {
    EXPECT_TRUE(parse_semver(ok).ok()) << ok;
  }
  for (const char* bad :
       {"",           "1",         "1.2",       "1.2.3.4", "v1.2.3", " 1.2.3",   "1.2.3 ",
        "01.2.3",     "1.02.3",    "1.2.03",    "1.2.3-",  "1.2.3+", "1.2.3-01", "1.2.3-a..b",
        "1.2.3+a..b", "1.2.3-a_b", "1.2.3+a+b", "-1.2.3",  "1.2.-3", "a.b.c",    "1.2.3-ä"}) {
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
  }
}

TEST(SemVer, PrecedenceFollowsTheStandardsChain) {
  // Each is lower than the next.
  const std::vector<std::string> chain = {"0.9.9",
                                          "0.10.0",
                                          "1.0.0-0",
                                          "1.0.0-9",
                                          "1.0.0-10",
                                          "1.0.0-alpha",
                                          "1.0.0-alpha.1",
                                          "1.0.0-alpha.beta",
                                          "1.0.0-beta",
                                          "1.0.0-beta.2",
                                          "1.0.0-beta.11",
                                          "1.0.0-rc.1",
                                          "1.0.0",
                                          "1.0.1",
                                          "1.1.0",
                                          "2.0.0",
                                          "10.0.0",
                                          "99999999999999999999.0.0",
                                          "100000000000000000000.0.0"};
  // Checks each adjacent pair both ways: 9 < 10 compared as numbers; numeric identifiers below
  // alphanumeric ones (10 < alpha); a longer list after an equal start ranks higher (alpha <
  // alpha.1); and any prerelease is below its release (rc.1 < 1.0.0). The last two entries are
  // beyond the 64-bit range.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    auto a = parse_semver(chain[i]), b = parse_semver(chain[i + 1]);
    ASSERT_TRUE(a.ok() && b.ok()) << chain[i] << " " << chain[i + 1];
    EXPECT_LT(compare_semver(a.value(), b.value()), 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_GT(compare_semver(b.value(), a.value()), 0) << chain[i + 1] << " > " << chain[i];
  }
}

// compare_semver returns 0 when only the part after + differs, with or without a prerelease.
TEST(SemVer, BuildMetadataIsIgnored) {
  auto a = parse_semver("1.2.3+build.1"), b = parse_semver("1.2.3+other"),
       c = parse_semver("1.2.3");
  auto d = parse_semver("1.2.3-rc.1+x"), e = parse_semver("1.2.3-rc.1");
  EXPECT_EQ(compare_semver(a.value(), b.value()), 0);
  EXPECT_EQ(compare_semver(a.value(), c.value()), 0);
  EXPECT_EQ(compare_semver(d.value(), e.value()), 0);
}

}  // namespace
}  // namespace quorvel::updates
