/*
 * Parses strict semantic versions into digit-string fields and ranks them by precedence.
 * parse_semver first cuts off build metadata at the first '+'. It then cuts off the pre-release at
 * the first '-' in what remains, and requires exactly three numeric core parts. compare_semver
 * compares the core parts as digit strings by length then text, and then the pre-release
 * identifiers one by one.
 */
#include "updates/semver.h"

#include <algorithm>

namespace quorvel::updates {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A non-empty run of [0-9A-Za-z-].
bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_identifier_char(c)) return false;
  return true;
}

// "0" passes; "01" and "" do not.
bool is_numeric_without_leading_zero(std::string_view s) {
  return is_digits(s) && (s.size() == 1 || s[0] != '0');
}

// Empty pieces are kept: "a..b" gives "a","","b" and "" gives [""], so "1.2.3-" or "1.2.3+" fails
// is_identifier.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Digit strings without leading zeros: longer is larger, else lexical.
int compare_numeric(std::string_view a, std::string_view b) {
  // "10" vs "9": lengths 2 and 1 give 1 without integer conversion, so no length overflows.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // '+' is handled first because build metadata may hold '-': "1.2.3+build-5" keeps "build-5" as
  // the build instead of splitting at the dash.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!is_identifier(id)) return make_error("invalid build metadata");
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first '-' splits; later ones stay in identifiers, so "1.2.3-rc-1" has the pre-release
  // ["rc-1"].
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    for (auto id : split(pre, '.')) {
      if (!is_identifier(id)) return make_error("invalid pre-release");
      // Only all-digit identifiers are checked for leading zeros; "0a" is alphanumeric and
      // accepted, "01" is refused.
      if (is_digits(id) && !is_numeric_without_leading_zero(id))
        return make_error("leading zero in pre-release");
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return make_error("not major.minor.patch");
  for (auto part : core)
    if (!is_numeric_without_leading_zero(part)) return make_error("invalid version number");
  v.major = std::string(core[0]);
  v.minor = std::string(core[1]);
  v.patch = std::string(core[2]);
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (int c = compare_numeric(a.major, b.major)) return c;
  if (int c = compare_numeric(a.minor, b.minor)) return c;
  if (int c = compare_numeric(a.patch, b.patch)) return c;
  // A version without pre-release ranks above any with one.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // 1.0.0 vs 1.0.0-rc.1 gives 1; two empty lists give 0.
    if (a.prerelease.empty() == b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;
  }
  std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    bool xn = is_digits(x), yn = is_digits(y);
    int c;
    if (xn && yn) {
      c = compare_numeric(x, y);
    } else if (xn != yn) {
      // "1" vs "alpha" gives -1.
      c = xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else {
      // Byte order puts uppercase first: "RC" < "rc".
      int raw = x.compare(y);  // ASCII order
      c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    }
    if (c) return c;
  }
  // With all shared identifiers equal, the longer list ranks higher: alpha < alpha.1.
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace quorvel::updates
