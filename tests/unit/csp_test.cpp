/*
 * Tests content_security_policy, base64_from_hex and media_type_for. Policies are split into
 * directives by parse_policy and compared as maps, so directive order and spacing do not matter
 * but a repeated directive fails the test. The start page /index.html differs from every other
 * asset only by a hash source for its script in script-src, computed here from the splash script
 * with libsodium. connect-src names whatever service origin is passed in.
 */
#include "core/csp.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <sstream>
#include <vector>

#include "core/local_assets.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using Directives = std::map<std::string, std::vector<std::string>>;

// Splits a policy into directive name -> source list, as a browser reads it.
Directives parse_policy(const std::string& policy) {
  Directives out;
  std::stringstream directives(policy);
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::stringstream tokens(directive);
    std::string name;
    // An empty directive, such as the text after a trailing ';', has no name and is skipped.
    if (!(tokens >> name)) continue;
    // Checked because out[name] would otherwise silently keep only the last copy.
    EXPECT_EQ(out.count(name), 0u) << "duplicate directive " << name;
    std::vector<std::string> sources;
    for (std::string token; tokens >> token;) sources.push_back(token);
    out[name] = sources;
  }
  return out;
}

// The hash source of the start page script, computed here from the file.
std::string splash_hash_source() {
  // The hash covers the file's exact bytes, so any edit to splash.js changes the expected source,
  // and the policy must follow.
  const std::string bytes = testing::read_text(QUORVEL_SOURCE_DIR "/frontend/splash.js");
  // An empty read would still hash, to the digest of empty input, so emptiness is checked on its
  // own.
  EXPECT_FALSE(bytes.empty());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The buffer size from libsodium's macro includes the terminating NUL, which std::string(base64)
  // below stops at.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

Directives expected_policy(std::vector<std::string> script_src) {
  return {
      {"base-uri", {"'none'"}},    {"connect-src", {"'self'", "https://app.quorvel.nl"}},
      {"default-src", {"'self'"}}, {"font-src", {"'self'"}},
      {"form-action", {"'none'"}}, {"img-src", {"'self'", "data:"}},
      {"object-src", {"'none'"}},  {"script-src", std::move(script_src)},
      {"style-src", {"'self'"}},
  };
}

TEST(ContentSecurityPolicy, StartPageAllowsItsScriptByHash) {
  // libsodium must be initialised before hashing; a negative result means it failed.
  ASSERT_GE(sodium_init(), 0);
  EXPECT_EQ(parse_policy(content_security_policy("/index.html", "https://app.quorvel.nl")),
            expected_policy({"'self'", splash_hash_source()}));
}

TEST(ContentSecurityPolicy, OtherAssetsGetThePlainPolicy) {
  // Only the exact path "/index.html" gets the hash; "/index.htm", "/" and the script itself do
  // not.
  for (const char* path : {"/splash.css", "/splash.js", "/icon.png", "/", "/index.htm"}) {
    EXPECT_EQ(parse_policy(content_security_policy(path, "https://app.quorvel.nl")),
              expected_policy({"'self'"}))
        << path;
  }
}

TEST(ContentSecurityPolicy, ConnectSrcNamesTheGivenServiceOrigin) {
  const auto policy =
      parse_policy(content_security_policy("/index.html", "http://127.0.0.1:18765"));
  EXPECT_EQ(policy.at("connect-src"),
            (std::vector<std::string>{"'self'", "http://127.0.0.1:18765"}));
}

// Upper- and lower-case digits are both read, output is padded with '=', e.g. "66" is one byte and
// gives "Zg==". An odd length or a non-hex digit gives nullopt, and empty input gives an empty
// string.
TEST(ContentSecurityPolicy, HexToBase64) {
  struct Case {
    const char* hex;
    std::optional<std::string> base64;
  } cases[] = {
      {"", ""},
      {"66", "Zg=="},
      {"666f", "Zm8="},
      {"666F6F", "Zm9v"},
      {"666f6f626172", "Zm9vYmFy"},
      {"fbff", "+/8="},
      // SHA-256 of the empty input.
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", std::nullopt},
      {"zz", std::nullopt},
      {"0g", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_from_hex(c.hex), c.base64) << c.hex;
}

// The extension is matched case-insensitively and only at the end of the last path component, so
// "/html" and "/dir.js/file" fall back to octet-stream, as does the unlisted ".json".
TEST(LocalAssets, MediaTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/splash.css", "text/css; charset=utf-8"},
      {"/splash.js", "text/javascript; charset=utf-8"},
      {"/icon.png", "image/png"},
      {"/ICON.PNG", "image/png"},
      {"/data.json", "application/octet-stream"},
      {"/html", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace quorvel
