/*
 * Builds the Content-Security-Policy text for the shell's local pages. It converts the build-time
 * SHA-256 hex digest of splash.js into the base64 form that a CSP hash source needs.
 */
#include "core/csp.h"

#include <cstdint>
#include <vector>

#include "core/embedded.h"

namespace quorvel {

namespace {

// Accepts both letter cases; -1 marks any other character and makes the whole conversion fail.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> base64_from_hex(std::string_view hex) {
  // An odd length cannot spell whole bytes; an empty text gives an empty string.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every 3 bytes become 4 characters, rounded up: a 32-byte SHA-256 digest gives 44.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Packs up to three bytes into 24 bits, with missing bytes as zero; their 6-bit groups become
    // '='. For example hex "ff" gives group 0xff0000, indexes 63 and 48, hence "/w==".
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    out.push_back(left > 2 ? kAlphabet[group & 0x3F] : '=');
  }
  return out;
}

std::string content_security_policy(std::string_view path, std::string_view service_origin) {
  std::string script_src = "'self'";
  if (path == "/index.html") {
    // The digest is computed from splash.js when the program is built, so it
    // is always valid hex; a broken build input would show as a missing hash.
    if (auto digest = base64_from_hex(embedded::splash_js_sha256_hex())) {
      script_src += " 'sha256-" + *digest + "'";
    }
  }
  // The service origin is the only place besides 'self' that pages may connect to; images may also
  // come from data: URLs.
  return "base-uri 'none'; connect-src 'self' " + std::string(service_origin) +
         "; default-src 'self'; font-src 'self'; form-action 'none'; img-src 'self' data:; "
         "object-src 'none'; script-src " +
         script_src + "; style-src 'self'";
}

}  // namespace quorvel
