/*
 * Parses minisign public key and signature files and verifies data against them with libsodium.
 * The parsers decode Base64 lines into fixed-size fields at fixed offsets. verify_minisign checks
 * the algorithm tag and key id first. It then verifies Ed25519 over the BLAKE2b-512 hash of the
 * data, and after that the global signature over the file signature plus trusted comment,
 * returning the comment only when both hold.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace quorvel::updates {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The function-local static runs sodium_init once, even across threads, and caches the outcome, so
// a failed initialisation is not retried.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits on "\n", dropping one trailing "\r" per line and a final empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // The loop stops once the text is empty, so "a\r\nb\n" gives ["a","b"] without a trailing empty
  // line, and empty input gives no lines at all.
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (!sodium_ready()) return make_error("libsodium unavailable");
  // Four Base64 characters decode to at most three bytes, plus slack for a short final group. A
  // 56-character key line gets 45 bytes of room and decodes to 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // With no ignore set and an end pointer given, decoding stops at the first invalid character
  // rather than failing. Requiring end at the text's end rejects trailing junk such as a space.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return make_error("invalid Base64");
  out.resize(len);
  return out;
}

}  // namespace

Result<std::string> decode_base64_text(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return bytes.error();
  return std::string(bytes->begin(), bytes->end());
}

std::string encode_base64(std::string_view bytes) {
  if (!sodium_ready()) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_ENCODED_LEN counts a NUL: 3 bytes give 5, trimmed to 4 characters.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  std::string_view key_line;
  // Only a comment line plus key line, or a lone key line, is accepted; a key followed by any
  // extra line is refused.
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix))
    key_line = lines[1];
  else if (lines.size() == 1)
    key_line = lines[0];
  else
    return make_error("not a minisign public key");
  auto raw = decode_base64(key_line);
  if (!raw) return raw.error();
  // 42 bytes: a 2-byte algorithm tag that must be "Ed", an 8-byte key id and a 32-byte Ed25519
  // key, hence the offsets 2 and 10 below.
  if (raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return make_error("not an Ed25519 minisign public key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  // The four lines are: untrusted comment, signature Base64, trusted comment, global signature
  // Base64.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    return make_error("not a minisign signature");
  auto raw = decode_base64(lines[1]);
  if (!raw) return raw.error();
  // 74 bytes: 2 algorithm, 8 key id, 64 signature.
  if (raw->size() != 2 + 8 + 64) return make_error("bad signature length");
  auto global = decode_base64(lines[3]);
  if (!global) return global.error();
  if (global->size() != 64) return make_error("bad global signature length");
  MinisignSignature sig;
  std::memcpy(sig.algorithm.data(), raw->data(), 2);
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // The text after "trusted comment: " is kept byte for byte, since verify_minisign signs exactly
  // these bytes; any change makes the global check fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key,
                                    const MinisignSignature& signature,
                                    std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return make_error("libsodium unavailable");
  // Only the prehashed "ED" tag gets past here; "Ed" and unknown tags are refused before any
  // cryptography.
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D')
    return make_error("unsupported signature algorithm (legacy or unknown)");
  if (signature.key_id != key.key_id) return make_error("signed with another key");

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  static_assert(crypto_generichash_BYTES_MAX == 64);
  // Unkeyed BLAKE2b with a 64-byte output, the value the "ED" form signs.
  if (crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0) != 0)
    return make_error("hash failed");
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0)
    return make_error("signature does not verify");

  // The global signature covers the file signature and the trusted comment.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  // The message is the 64 signature bytes directly followed by the comment bytes, with no
  // separator.
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0)
    return make_error("trusted comment signature does not verify");
  // Returned only after both checks pass; the comment's content is not inspected here, so the
  // caller must compare it.
  return signature.trusted_comment;
}

}  // namespace quorvel::updates
