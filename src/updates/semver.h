#pragma once
// Semantic versions (semver.org 2.0.0): parsing and precedence.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvel::updates {

struct SemVer {
  // Numeric parts as digit strings without leading zeros, so any length
  // compares correctly without overflow.
  std::string major;
  std::string minor;
  std::string patch;
  std::vector<std::string> prerelease;  // identifiers between "-" and "+"
  std::string build;                    // after "+"; ignored by precedence
};

// Strict: "1.2.3", "1.2.3-rc.1+build.5". No "v" prefix, no leading zeros in
// numeric parts, no empty identifiers, no surrounding white space.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: negative when a < b, 0 when equal (build metadata ignored),
// positive when a > b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quorvel::updates
