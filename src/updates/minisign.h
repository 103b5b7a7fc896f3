#pragma once
// minisign signatures, verified with libsodium. Only the prehashed form
// ("ED": Ed25519 over the BLAKE2b-512 hash of the file) is accepted; the
// legacy form ("Ed", over the whole file) is refused.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::updates {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The public key file text: an "untrusted comment:" line, then the Base64
// key line. A bare Base64 key line is accepted too.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The signature file text (the four lines `minisign -S` writes).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Base64 (standard alphabet, padded) of a whole key or signature file, as
// the update configuration and the manifest carry them. The decoded text must
// be the file itself.
Result<std::string> decode_base64_text(std::string_view base64);
std::string encode_base64(std::string_view bytes);

// Verifies `data` against `signature` and the key. Returns the trusted
// comment, which the signature also covers.
Result<std::string> verify_minisign(const MinisignPublicKey& key,
                                    const MinisignSignature& signature,
                                    std::span<const std::uint8_t> data);

}  // namespace quorvel::updates
