// The URL parser against the web-platform-tests data, plus the behaviour the
// shell itself leans on: error descriptions, origins, encode sets, number
// hosts and hostile input.

#include "core/url/url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"

namespace quorvel::url {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------
// Conformance data

// The data holds JavaScript strings, some with lone surrogates; a browser
// turns those into U+FFFD on the way to the parser, so the loader does too
// (nlohmann-json refuses them).
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i) -> unsigned {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return 0;
    unsigned value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char c = text[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return 0;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value >= 0xD800 && value <= 0xDFFF ? value : 0;
  };
  std::string out;
  out.reserve(text.size());
  // Copies the text through unchanged except at backslashes, where the escape starting there
  // decides what is written.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    const unsigned first = surrogate_at(i);
    // A high surrogate (0xD800..0xDBFF) directly followed by a surrogate at or above 0xDC00, which
    // can only be a low one, is a valid pair. Both 6-character escapes are copied, and i += 11
    // plus the loop's ++i moves past all 12 characters.
    if (first >= 0xD800 && first <= 0xDBFF && surrogate_at(i + 6) >= 0xDC00) {
      out.append(text, i, 12);  // a proper pair
      i += 11;
    } else if (first != 0) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(text, i, 2);  // any other escape, including an escaped backslash
      ++i;
    }
  }
  return out;
}

// Reads one file from the wpt-url folder under QUORVEL_CONFORMANCE_DIR, replaces its lone
// surrogates and parses it as JSON. A missing file records a failure and yields an empty array, so
// the calling test sees no cases and also fails its minimum-count check.
json load(const std::string& name) {
  std::ifstream in(std::string(QUORVEL_CONFORMANCE_DIR) + "/wpt-url/" + name);
  EXPECT_TRUE(in.good()) << "missing conformance file " << name;
  if (!in.good()) return json::array();
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(replace_lone_surrogates(text.str()));
}

// Cases that fail only because the system's ICU 72 carries the UTS #46 tables
// of Unicode 15.0 while the data follows a newer revision. Each entry is
// re-checked below: with the newer mapping of the named code points put in by
// hand, the case must pass.
const char* const kGeorgianCapital =
    "Georgian capitals U+10A0..U+10C5: disallowed in ICU 72, mapped to U+2D00.. in newer UTS #46";
const char* const kCapitalSharpS =
    "U+1E9E: ICU 72 maps it to \"ss\", newer UTS #46 to U+00DF (kept by nontransitional "
    "processing)";
const char* const kCjkCompatibility =
    "CJK compatibility ideographs U+2F868, U+2F874, U+2F91F, U+2F95F, U+2F9BF: disallowed in ICU "
    "72, "
    "mapped in newer UTS #46";
const char* const kCaseMapped =
    "U+04C0, U+2132, U+2183: disallowed in ICU 72, mapped to their small letters in newer UTS #46";
const char* const kNowIgnored =
    "U+115F, U+1160, U+17B4, U+180E, U+1D175, U+206B, U+FFA0: disallowed in ICU 72, ignored in "
    "newer UTS #46";
const char* const kCjkExtensionJ =
    "U+32931, U+32B9A (CJK Extension J, Unicode 17): unassigned in ICU 72";

// Keyed by the exact input string of a data case. Each value is one of the shared description
// constants above, which lets is_table_difference compare entry->second with kCjkExtensionJ by
// address.
const std::map<std::string, const char*> kIcuTableDifferences = {
    // toascii.json
    {"look\u180Eout.net", kNowIgnored},
    {"look\u206Bout.net", kNowIgnored},
    {"\u04C0.com", kCaseMapped},
    {"\u2183.com", kCaseMapped},
    {"\U0002F868.com", kCjkCompatibility},
    {"\u1E9E.com", kCapitalSharpS},
    {"\u1E9E.foo.com", kCapitalSharpS},
    // IdnaTestV2.json
    {"FA\u1E9E.de", kCapitalSharpS},
    {"FA\u1E9E.DE", kCapitalSharpS},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", kCjkCompatibility},
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", kGeorgianCapital},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", kGeorgianCapital},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapital},
    {"\U0001E925\U000E016E.\u1844\u10AE", kGeorgianCapital},
    {"\U0001E903\U000E016E.\u1844\u10AE", kGeorgianCapital},
    {"\U0001E903.\u1844\u10AE", kGeorgianCapital},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapital},
    {"\U0001E925.\u1844\u10AE", kGeorgianCapital},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"SS\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"SS.\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"Ss.\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapital},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", kGeorgianCapital},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", kGeorgianCapital},
    {"\u10BA\U000102F8.5\uD7F6\u103A", kGeorgianCapital},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", kCaseMapped},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", kCaseMapped},
    {"\u2132\u17D2.=\u0338", kCaseMapped},
    {"\u2132\u17D2.\u2260", kCaseMapped},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", kCaseMapped},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", kCaseMapped},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", kCaseMapped},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", kCaseMapped},
    {"\u3002\u3002\u10A3\u226F", kGeorgianCapital},
    {"\u3002\u3002\u10A3>\u0338", kGeorgianCapital},
    {"\u06B9\uFF0E\u1873\u115F", kNowIgnored},
    {"\u06B9.\u1873\u115F", kNowIgnored},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", kGeorgianCapital},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", kGeorgianCapital},
    {"\u10BA.\u03A3", kGeorgianCapital},
    {"\u10BA.\u03C2", kGeorgianCapital},
    {"\u10BA.\u03C3", kGeorgianCapital},
    {"\u10A1\u755D.<\u0338", kGeorgianCapital},
    {"\u10A1\u755D.\u226E", kGeorgianCapital},
    {"\U0001F57C\uFF0E\uFFA0", kNowIgnored},
    {"\U0001F57C.\u1160", kNowIgnored},
    {"\u03C2\u10C5\u3002\u075A", kGeorgianCapital},
    {"\u03A3\u10C5\u3002\u075A", kGeorgianCapital},
    {"\u03A3\u10C5.\u075A", kGeorgianCapital},
    {"\U00010A57.\u10A9\u10B5", kGeorgianCapital},
    {"\U00010A57.\u10A9\u2D15", kGeorgianCapital},
    {"\U0003293120.\u97F3.\uA8661.", kCjkExtensionJ},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", kGeorgianCapital},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", kGeorgianCapital},
    {"\u10B5.\u06F0<\u0338SS\u0745", kGeorgianCapital},
    {"\u10B5.\u06F0\u226ESS\u0745", kGeorgianCapital},
    {"\u10B5.\u06F0\u226ESs\u0745", kGeorgianCapital},
    {"\u10B5.\u06F0<\u0338Ss\u0745", kGeorgianCapital},
    {"\U00032B9A9\uA369\u17D3.ss", kCjkExtensionJ},
    {"\U00032B9A9\uA369\u17D3.SS", kCjkExtensionJ},
    {"\u10B6\u0366.", kGeorgianCapital},
    {"\u08BB.\u10A3\U0001E012", kGeorgianCapital},
    {"\u650C\uABED.\u1896-\u10B8", kGeorgianCapital},
    {"\U0001F0B4\u10AB.\u226E", kGeorgianCapital},
    {"\U0001F0B4\u10AB.<\u0338", kGeorgianCapital},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", kNowIgnored},
    {"\u17B4.\uCB87-", kNowIgnored},
    {"\u17B4.\u110D\u1170\u11AE-", kNowIgnored},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", kGeorgianCapital},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", kGeorgianCapital},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", kGeorgianCapital},
    {"\u10C1\u10B16\u0318.SS\u1B03", kGeorgianCapital},
    {"\u10C1\u2D116\u0318.Ss\u1B03", kGeorgianCapital},
};

// The newer UTS #46 mapping of the code points named above.
std::u32string with_newer_uts46(std::u32string_view input) {
  std::u32string out;
  for (char32_t c : input) {
    // The Georgian block maps by a fixed offset, e.g. 0x10A0 → 0x2D00 and 0x10C5 → 0x2D25. 0x10C7
    // and 0x10CD follow the same offset to 0x2D27 and 0x2D2D.
    if ((c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD) {
      out.push_back(c - 0x10A0 + 0x2D00);
    } else if (c == 0x1E9E) {
      out.push_back(0xDF);
    } else if (c == 0x04C0) {
      out.push_back(0x04CF);
    } else if (c == 0x2132) {
      out.push_back(0x214E);
    } else if (c == 0x2183) {
      out.push_back(0x2184);
    } else if (c == 0x2F868) {
      out.push_back(0x36FC);
    } else if (c == 0x2F874) {
      out.push_back(0x5F53);
    } else if (c == 0x2F91F) {
      out.push_back(0x243AB);
    } else if (c == 0x2F95F) {
      out.push_back(0x7AEE);
    } else if (c == 0x2F9BF) {
      out.push_back(0x45D7);
    } else if (c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x180E || c == 0x1D175 ||
               c == 0x206B || c == 0xFFA0) {
      // ignored
    } else {
      // Code points no listed reason names pass through unchanged; the ignored ones in the branch
      // above are dropped by pushing nothing.
      out.push_back(c);
    }
  }
  return out;
}

// Whether a failing host case is a listed table difference that passes once
// the newer mapping is applied. `expected` is the expected host.
bool is_table_difference(const std::string& input, const std::string& expected) {
  // An unlisted input returns false, so the caller reports it as an ordinary failure.
  const auto entry = kIcuTableDifferences.find(input);
  if (entry == kIcuTableDifferences.end()) return false;
  const std::u32string code_points = utf8_decode(input);
  // This is a pointer comparison with the shared constant. These code points are unassigned in ICU
  // 72 and no mapping can fix them, so finding one in 0x323B0..0x3347F is enough to count the case
  // as listed.
  if (entry->second == kCjkExtensionJ) {
    for (char32_t c : code_points) {
      if (c >= 0x323B0 && c <= 0x3347F) return true;
    }
    return false;
  }
  // Reparses the host with the listed code points rewritten. If even that misses the expected
  // hostname, a failure is recorded here, but true is still returned so the caller does not report
  // the case a second time.
  auto result = parse("https://" + utf8_encode(with_newer_uts46(code_points)) + "/x");
  EXPECT_TRUE(result && result->hostname() == expected)
      << "listed as an ICU table difference but still wrong with the newer mapping: "
      << json(input).dump();
  return true;
}

// Builds the case label for failure messages. json::dump escapes quotes, control bytes and the
// like, so odd inputs print readably. A null base is left out.
std::string describe(const json& entry) {
  std::string text = "input " + entry["input"].dump();
  if (entry.contains("base") && !entry["base"].is_null()) text += " base " + entry["base"].dump();
  return text;
}

// Compares every component; returns the mismatches as text (empty = pass).
std::string compare(const Url& url, const json& expected) {
  std::string problems;
  // Skips any component the expected entry does not name, so entries giving only some components
  // are compared on just those.
  auto check = [&](const char* name, const std::string& actual) {
    if (!expected.contains(name)) return;
    const std::string want = expected[name].get<std::string>();
    // A mismatch is appended with a leading space, e.g. ' host="a" want "b"', so several
    // mismatches read as one line.
    if (actual != want) {
      problems +=
          std::string(" ") + name + "=" + json(actual).dump() + " want " + json(want).dump();
    }
  };
  check("href", url.href());
  check("protocol", url.protocol());
  check("username", url.username);
  check("password", url.password);
  check("host", url.host_string());
  check("hostname", url.hostname());
  check("port", url.port_string());
  check("pathname", url.pathname());
  check("search", url.search());
  check("hash", url.hash());
  check("origin", url.origin().serialize());
  return problems;
}

// Runs every object case of urltestdata.json, reports each mismatch separately and prints a pass
// count at the end.
TEST(UrlConformance, UrlTestData) {
  const json cases = load("urltestdata.json");
  int total = 0;
  int passed = 0;
  for (const json& entry : cases) {
    if (entry.is_string()) continue;  // comment
    ++total;
    std::optional<Url> base;
    bool base_failed = false;
    // A base that fails to parse means the input cannot be tried. That counts as a pass only when
    // the entry expects failure.
    if (entry.contains("base") && !entry["base"].is_null()) {
      auto parsed_base = parse(entry["base"].get<std::string>());
      if (parsed_base) {
        base = std::move(parsed_base.value());
      } else {
        base_failed = true;
      }
    }
    // Entries without a "failure" key are expected to parse.
    const bool expect_failure = entry.value("failure", false);
    std::string problem;
    if (base_failed) {
      if (!expect_failure) problem = " base failed to parse";
    } else {
      // &*base hands parse a pointer into the optional; nullptr means parsing without a base.
      auto result = parse(entry["input"].get<std::string>(), base ? &*base : nullptr);
      if (expect_failure) {
        if (result) problem = " parsed as " + result->href() + ", expected failure";
      } else if (!result) {
        // The error is only read on this branch, where result holds no URL.
        problem = " failed: " + result.error().message;
      } else {
        problem = compare(result.value(), entry);
      }
    }
    if (problem.empty()) {
      ++passed;
    } else {
      // ADD_FAILURE lets the loop go on, so one run lists every failing case instead of stopping
      // at the first.
      ADD_FAILURE() << describe(entry) << ":" << problem;
    }
  }
  std::printf("urltestdata: %d of %d cases pass\n", passed, total);
  // An empty or truncated data file would otherwise pass with zero cases; the minimum count
  // catches that.
  EXPECT_GT(total, 800);
}

// Host cases of toascii.json and IdnaTestV2.json, run through a URL's host.
void run_host_cases(const char* file, const char* label, bool skip_empty) {
  const json cases = load(file);
  int total = 0;
  int passed = 0;
  int listed = 0;
  for (const json& entry : cases) {
    if (entry.is_string()) continue;  // comment
    const std::string input = entry["input"].get<std::string>();
    // "https:///x" has the host "x": an empty host cannot be tested this way.
    if (skip_empty && input.empty()) continue;
    ++total;
    auto result = parse("https://" + input + "/x");
    std::string problem;
    // A null output means the data expects this host to be rejected.
    if (entry["output"].is_null()) {
      if (result)
        problem = "parsed with host " + json(result->host_string()).dump() + ", expected failure";
    } else {
      const std::string want = entry["output"].get<std::string>();
      if (!result) {
        problem = "failed: " + result.error().message;
      } else if (result->host_string() != want || result->hostname() != want ||
                 result->pathname() != "/x") {
        problem = "host " + json(result->host_string()).dump() + " want " + json(want).dump();
      }
      // Only cases expected to succeed are matched against the table-difference list. The continue
      // skips both the pass count and the failure report for them.
      if (!problem.empty() && is_table_difference(input, want)) {
        ++listed;
        continue;
      }
    }
    if (problem.empty()) {
      ++passed;
      // A listed input that now passes only prints a note, so its table entry can be removed
      // without any test failing first.
      if (kIcuTableDifferences.count(input) != 0) {
        std::printf("note: %s passes now, its ICU table difference entry can go\n",
                    json(input).dump().c_str());
      }
    } else {
      ADD_FAILURE() << label << " input " << json(input).dump() << ": " << problem;
    }
  }
  std::printf("%s: %d of %d cases pass (%d more differ only by ICU 72's Unicode tables)\n", label,
              passed, total, listed);
  // The same minimum-count guard as for urltestdata, with a lower bound for the smaller host
  // files.
  EXPECT_GT(total, 50);
}

TEST(UrlConformance, ToAscii) { run_host_cases("toascii.json", "toascii", false); }

// Empty inputs are skipped here, for the reason noted in run_host_cases; toascii.json runs them.
TEST(UrlConformance, IdnaTestV2) { run_host_cases("IdnaTestV2.json", "IdnaTestV2", true); }

// ---------------------------------------------------------------------------
// Behaviour beyond the data

TEST(UrlParse, FailuresCarryAShortDescription) {
  // Each input must fail with exactly this message. The wording comes from the parser's own error,
  // not from the conformance data.
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid URL: missing scheme"},
      {"example.nl/pad", "invalid URL: missing scheme"},
      {"1http://x", "invalid URL: missing scheme"},
      {"https://", "invalid URL: missing host"},
      {"https://user@/", "invalid URL: missing host"},
      {"https://:443", "invalid URL: missing host"},
      {"https://exa mple.nl/", "invalid URL: invalid host"},
      {"https://a%25b/", "invalid URL: invalid host"},
      {"https://\xC3\xA9\xFF.nl/", "invalid URL: invalid host"},  // U+FFFD is disallowed
      {"foo://a b/", "invalid URL: invalid host"},
      {"https://x:65536/", "invalid URL: port out of range"},
      {"https://x:99999999999999999999/", "invalid URL: port out of range"},
      {"https://x:8o/", "invalid URL: invalid port"},
      {"https://x:-1/", "invalid URL: invalid port"},
      {"https://[::1/", "invalid URL: invalid IPv6 address"},
      {"https://[1:2:3:4:5:6:7:8:9]/", "invalid URL: invalid IPv6 address"},
      {"https://[::1.2.3.256]/", "invalid URL: invalid IPv6 address"},
      {"https://1.2.3.4.5/", "invalid URL: invalid IPv4 address"},
      {"https://0x100000000/", "invalid URL: invalid IPv4 address"},
      {"https://09/", "invalid URL: invalid IPv4 address"},
  };
  for (const auto& [input, message] : cases) {
    auto result = parse(input);
    // The streamed href is only evaluated when the assertion fails, that is, when result does hold
    // a URL.
    ASSERT_FALSE(result.ok()) << input << " parsed as " << result->href();
    EXPECT_EQ(result.error().message, message) << input;
  }
}

TEST(UrlParse, NumberHosts) {
  // Worked numbers: 4294967295 is 2^32 − 1, so all four bytes are 255. In 1.0x10.0377.4 the parts
  // are decimal 1, hex 16, octal 255 and 4. In 1.65535 the last part fills the remaining three
  // bytes, giving 0.255.255.
  const std::pair<const char*, const char*> cases[] = {
      {"http://4294967295/", "255.255.255.255"},
      {"http://0xffffffff/", "255.255.255.255"},
      {"http://037777777777/", "255.255.255.255"},
      {"http://1.0x10.0377.4/", "1.16.255.4"},
      {"http://1.65535/", "1.0.255.255"},
      {"http://1.2.65535/", "1.2.255.255"},
      {"http://0x/", "0.0.0.0"},
      {"http://1.2.3.4./", "1.2.3.4"},
      // Long runs of leading zeros are not large numbers.
      {"http://0x000000000000000000000000000000000000007f.1/", "127.0.0.1"},
      {"http://0000000000000000000000000000000000000000001/", "0.0.0.1"},
      {"http://[0:0:1:0:0:0:0:0]/", "[0:0:1::]"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
      {"http://[1:0:0:2:0:0:3:4]/", "[1::2:0:0:3:4]"},     // the first of equal runs
      {"http://[1:0:2:3:4:5:6:7]/", "[1:0:2:3:4:5:6:7]"},  // one zero is not compressed
      {"http://[::]/", "[::]"},
      {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
      {"http://[1::]/", "[1::]"},
      {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
      {"http://[ABCD:EF01::]/", "[abcd:ef01::]"},
  };
  for (const auto& [input, host] : cases) {
    auto result = parse(input);
    // As above, the error message is only read when the parse failed.
    ASSERT_TRUE(result.ok()) << input << ": " << result.error().message;
    EXPECT_EQ(result->hostname(), host) << input;
  }
  // Each of these is out of range: 4294967296 is 2^32; in 1.16777216 the last part is 2^24, one
  // more than three bytes hold; 256 exceeds one byte; the last two are far beyond 32 bits.
  for (const char* input :
       {"http://4294967296/", "http://1.16777216/", "http://1.2.3.256/", "http://256.1.1.1/",
        "http://0x1ffffffffffffffffffffffffffff/", "http://99999999999999999999999999999/"}) {
    EXPECT_FALSE(parse(input).ok()) << input;
  }
}

TEST(UrlOrigin, TuplesOpaqueAndBlob) {
  // Returns an empty Origin when parsing fails, after recording the failure, so the checks after
  // it still run.
  auto origin_of = [](const char* text) {
    auto url = parse(text);
    EXPECT_TRUE(url.ok()) << text;
    return url ? url->origin() : Origin{};
  };
  // Host case and the default port 443 drop out of the serialization. blob: takes its inner URL's
  // origin for https but gives "null" for the ftp inner URL, as do the qvapp and file URLs.
  EXPECT_EQ(origin_of("https://Example.NL:443/a?b#c").serialize(), "https://example.nl");
  EXPECT_EQ(origin_of("http://example.nl:8080/").serialize(), "http://example.nl:8080");
  EXPECT_EQ(origin_of("blob:https://example.nl:8443/uuid").serialize(), "https://example.nl:8443");
  EXPECT_EQ(origin_of("blob:ftp://example.nl/").serialize(), "null");
  EXPECT_EQ(origin_of("qvapp://localhost/index.html").serialize(), "null");
  EXPECT_EQ(origin_of("file:///tmp/a").serialize(), "null");

  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://example.nl/a", "https://EXAMPLE.nl:443/b?c", true},
      {"https://example.nl/", "blob:https://example.nl/x", true},
      {"http://127.0.0.1/", "http://0x7f.0.0.1/", true},
      {"http://[::1]/", "http://[0:0::1]:80/", true},
      {"https://example.nl/", "http://example.nl/", false},
      {"https://example.nl/", "https://example.nl:8443/", false},
      {"https://example.nl/", "https://www.example.nl/", false},
      {"https://example.nl/", "wss://example.nl/", false},
      {"http://1.2.3.4/", "http://[::102:304]/", false},
      {"data:text/plain,x", "data:text/plain,x", false},  // opaque origins match nothing
      {"qvapp://localhost/a", "qvapp://localhost/a", false},
  };
  for (const Case& c : cases) {
    auto a = parse(c.a);
    auto b = parse(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    // Checked in both orders so that a comparison holding only one way would show.
    EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_origin(*b, *a), c.same) << c.b << " vs " << c.a;
  }
  const Origin opaque = origin_of("data:,x");
  // Even a single opaque Origin compared with itself is not same-origin.
  EXPECT_FALSE(opaque.same_origin(opaque));
}

TEST(UrlPercentEncode, Sets) {
  // Holds every ASCII punctuation mark, letters, digits, DEL and a two-byte UTF-8 sequence, so one
  // string shows which characters each set escapes. For example, space is kept by C0Control,
  // encoded by the other sets and written as '+' by FormUrlencoded.
  const std::string all = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~az09\x7F\xC3\xA9";
  struct Case {
    EncodeSet set;
    const char* expected;
  };
  const Case cases[] = {
      {EncodeSet::C0Control, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~az09%7F%C3%A9"},
      {EncodeSet::Fragment, "%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~az09%7F%C3%A9"},
      {EncodeSet::Query, "%20!%22%23$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~az09%7F%C3%A9"},
      {EncodeSet::SpecialQuery, "%20!%22%23$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~az09%7F%C3%A9"},
      {EncodeSet::Path, "%20!%22%23$%&'()*+,-./:;%3C=%3E%3F@[\\]%5E_%60%7B|%7D~az09%7F%C3%A9"},
      {EncodeSet::Userinfo,
       "%20!%22%23$%&'()*+,-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~az09%7F%C3%A9"},
      {EncodeSet::Component,
       "%20!%22%23%24%25%26'()*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~az09%7F%"
       "C3%A9"},
      {EncodeSet::FormUrlencoded,
       "+%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D%"
       "7Eaz09%7F%C3%A9"},
  };
  for (const Case& c : cases) {
    // The set is printed as its integer value, so a failure names the case.
    EXPECT_EQ(percent_encode(all, c.set), c.expected) << static_cast<int>(c.set);
  }
  // The length argument keeps the NUL byte; a plain literal would end the string before it.
  EXPECT_EQ(percent_encode(std::string("a\0b", 3), EncodeSet::C0Control), "a%00b");
  // The invalid byte becomes the UTF-8 form of U+FFFD (%EF%BF%BD), while the valid four-byte
  // sequence after it is encoded byte for byte.
  EXPECT_EQ(percent_encode("\xFF\xF0\x9F\x98\x80", EncodeSet::FormUrlencoded),
            "%EF%BF%BD%F0%9F%98%80");
}

TEST(UrlParse, DomainToAscii) {
  // The literal is split so the \xBC escape ends before "cher"; otherwise 'c' would be read as one
  // more hex digit. Outputs are lowercased and non-ASCII labels get the xn-- form, while empty
  // labels and edge hyphens are accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"B\xC3\xBC"
       "cher.DE",
       "xn--bcher-kva.de"},
      {"EXAMPLE.nl", "example.nl"},
      {"xn--BCHER-kva.de", "xn--bcher-kva.de"},
      {"a..b", "a..b"},
      {"-a-.b", "-a-.b"},
  };
  for (const auto& [input, output] : cases) {
    auto result = domain_to_ascii(input);
    ASSERT_TRUE(result.ok()) << input;
    EXPECT_EQ(*result, output);
  }
  // Every one of these must be rejected, the empty input included.
  for (const char* input : {"", "a b", "a%b", "a\x7F", "\xC2\xAD", "\xEF\xBF\xBD", "\xFF"}) {
    EXPECT_FALSE(domain_to_ascii(input).ok()) << testing::PrintToString(input);
  }
}

TEST(UrlParse, IllFormedUtf8IsReplaced) {
  // The split keeps "b" out of the \xFF escape. Each ill-formed run, including truncated ones such
  // as \xC3 and \xE2\x82, becomes one U+FFFD, percent-encoded as %EF%BF%BD in path, query and
  // fragment alike.
  auto url = parse(
      "https://example.nl/a\xFF"
      "b?q=\xC3#\xE2\x82");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "https://example.nl/a%EF%BF%BDb?q=%EF%BF%BD#%EF%BF%BD");
  // \xF4\x90\x80\x80 gives four replacements, one per byte, rather than one for the whole
  // sequence.
  auto opaque = parse("mailto:\xF4\x90\x80\x80");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->pathname(), "%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // The userinfo gets the same replacement as path, query and fragment.
  auto user = parse("https://\xC0@example.nl/");
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->username, "%EF%BF%BD");
}

// Random byte strings made of the parser's delimiters and awkward bytes: every
// one must come back as a URL or an error, and a URL must read back to itself.
TEST(UrlParse, HostileInputRoundTrips) {
  // The pieces are delimiters, scheme starts, percent forms, number-host parts and ill-formed or
  // unusual UTF-8, so random joins reach the parser's awkward state changes.
  const std::vector<std::string> pieces = {"http:",
                                           "https:",
                                           "file:",
                                           "blob:",
                                           "qvapp:",
                                           "a:",
                                           "//",
                                           "/",
                                           "\\",
                                           "@",
                                           ":",
                                           "[",
                                           "]",
                                           "::",
                                           ".",
                                           "..",
                                           "%2e",
                                           "%",
                                           "%41",
                                           "%zz",
                                           "?",
                                           "#",
                                           " ",
                                           "\t",
                                           "\n",
                                           "\x01",
                                           "\x7F",
                                           "xn--",
                                           "0x",
                                           "09",
                                           "255",
                                           "1.",
                                           "C|",
                                           "c:",
                                           "\xFF",
                                           "\xC3",
                                           "\xC3\xA9",
                                           "\xE2\x80\x8B",
                                           "\xEF\xBC\x8E",
                                           "\xF0\x9F\x98",
                                           "\xED\xA0\x80",
                                           "localhost",
                                           "a",
                                           "Z",
                                           "-",
                                           "|",
                                           "^"};
  // One base has every component filled in and the other is a file URL with a drive letter, so
  // relative inputs resolve against both kinds.
  auto base = parse("https://user:pw@example.nl:8443/a/b/c?q#f");
  auto file_base = parse("file:///C:/dir/file");
  ASSERT_TRUE(base.ok() && file_base.ok());
  // A fixed seed makes every run draw the same inputs, so a failure can be reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    // Between 0 and 11 pieces, so the empty input is drawn too.
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) input += pieces[random() % pieces.size()];
    // Rounds rotate among no base, the https base and the file base.
    const Url* with = round % 3 == 0 ? nullptr : round % 3 == 1 ? &*base : &*file_base;
    auto result = parse(input, with);
    if (!result) {
      // rfind from position 0 can only match at the start, so this checks that the message begins
      // with the prefix.
      EXPECT_EQ(result.error().message.rfind("invalid URL: ", 0), 0u);
      continue;
    }
    const std::string href = result->href();
    // The href is reparsed without a base. Serialization must therefore give an absolute URL that
    // parses and serializes back to the same text.
    auto again = parse(href);
    ASSERT_TRUE(again.ok()) << testing::PrintToString(input) << " gave " << href
                            << " which does not parse: " << again.error().message;
    EXPECT_EQ(again->href(), href) << testing::PrintToString(input);
    (void)result->origin();
  }
}

TEST(UrlParse, LongInputs) {
  // Inputs that make a parser rescan or recurse must stay linear and finish.
  const std::size_t n = 200000;
  // Each input repeats one character 200000 times where the parser scans it: userinfo, path dots,
  // "../" segments, host letters and dots, IPv6 colons, port zeros, spaces and a non-ASCII host.
  // Both success and failure are allowed; the test only needs the parse to finish.
  for (const std::string& input :
       {"https://" + std::string(n, '@') + "x/", "https://x/" + std::string(n, '.'),
        "https://x/" +
            [&] {
              std::string s;
              for (std::size_t i = 0; i < n / 3; ++i) s += "../";
              return s;
            }(),
        "https://" + std::string(n, 'a') + "/", "https://" + std::string(n, '.') + "/",
        "https://[" + std::string(n, ':') + "]/", "https://x:" + std::string(n, '0') + "1/",
        "a:" + std::string(n, ' ') + "#", std::string(n, 'a'),
        "https://\xC3\xA9" + std::string(n, 'a') + "/"}) {
    auto result = parse(input);
    if (result) {
      // A result that did parse must still serialize to something.
      EXPECT_FALSE(result->href().empty());
    }
  }
  // Each "a/../" removes the segment it adds, so 1000 of them leave only "b".
  auto dots = parse("https://x/" + [&] {
    std::string s;
    for (std::size_t i = 0; i < 1000; ++i) s += "a/../";
    return s;
  }() + "b");
  ASSERT_TRUE(dots.ok());
  EXPECT_EQ(dots->pathname(), "/b");
}

}  // namespace
}  // namespace quorvel::url
