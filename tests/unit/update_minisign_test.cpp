// minisign verification against signatures made by the real minisign tool
// (throw-away keys; only their public halves are kept here).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "updates/minisign.h"

namespace quorvel::updates {
namespace {

// The exact bytes key A signed in both signatures below; changing any of them must make
// verification fail.
constexpr const char* kPayload = "quorvel 0.2.0 test payload\n";
constexpr const char* kKeyA =
    "untrusted comment: minisign public key 18869C8DE9B698D5\n"
    "RWTVmLbpjZyGGARziyqiyXjFdpVM8IaTAx5RQwuu+jGSAcoZr2IUPArH\n";
constexpr const char* kKeyB =
    "untrusted comment: minisign public key B2DD3BEC780BBA8\n"
    "RWSou4DHvtMtCzrhZEJ3g+scj38guwPH3T6wZ9B/FKDBBdK02IGRMomL\n";
// minisign -S -s a.key -m payload -t "quorvel 0.2.0 linux-x86_64"
constexpr const char* kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUTVmLbpjZyGGEoljhssW6oJcuzxi/sQtovZDqkE45ycHh1FrlCWchBe+bXuEDpn3/uOFC8Tsu6kK0r9Bcv9TmshGH/"
    "G4qz1tgM=\n"
    "trusted comment: quorvel 0.2.0 linux-x86_64\n"
    "4RGgzoDoaTrlcP915slGe6XVCkfbGyzfVvGGQy5A2LU7fjmKp5YlL5ERYYjWQ0g8a/Mzq6cxozBMksTUIAW1Dw==\n";
// The same with -l: the legacy signature over the whole file.
constexpr const char* kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWTVmLbpjZyGGPM1V7NDwnskacjPL95HCyml0oUlDgSzinFnl8D9pE3pxfy2dEnaafBBOPft/z7Rs4gCdHJuZhWXA89h/"
    "cZeCgY=\n"
    "trusted comment: quorvel 0.2.0 linux-x86_64\n"
    "f0QaEAOvkJipnOPOaH8zfHdx6fTSLKXNOzcRzYbMmxU6SCwAoZMKtI668CVLpjo+3DFl8AhsweXji6Uks9wDCA==\n";

// Copies the characters of s one byte each, with no trailing zero, as the data to verify.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Parses a key text. On error it records a test failure but returns an empty key, so the calling
// test can go on and fail at verification.
MinisignPublicKey key(const char* text) {
  auto k = parse_minisign_public_key(text);
  EXPECT_TRUE(k.ok()) << k.error().message;
  return k.ok() ? k.value() : MinisignPublicKey{};
}

// Same pattern for signature texts.
MinisignSignature signature(const std::string& text) {
  auto s = parse_minisign_signature(text);
  EXPECT_TRUE(s.ok()) << s.error().message;
  return s.ok() ? s.value() : MinisignSignature{};
}

// On success, verify_minisign returns the trusted comment line's text without its "trusted
// comment: " prefix.
TEST(Minisign, ValidSignatureReturnsTrustedComment) {
  auto comment = verify_minisign(key(kKeyA), signature(kSignature), bytes(kPayload));
  ASSERT_TRUE(comment.ok()) << comment.error().message;
  EXPECT_EQ(comment.value(), "quorvel 0.2.0 linux-x86_64");
}

TEST(Minisign, Refusals) {
  // Key B's bytes under key A's id: the id matches, the signature must not.
  MinisignPublicKey forged = key(kKeyB);
  forged.key_id = key(kKeyA).key_id;

  MinisignSignature other_comment = signature(kSignature);
  // Only the comment text changes and the signature over the payload stays good, so the refusal
  // must come from the global signature, which covers the comment.
  other_comment.trusted_comment = "quorvel 9.9.9 linux-x86_64";

  MinisignSignature flipped_sig = signature(kSignature);
  // Flips the low bit of byte 10 of the signature.
  flipped_sig.signature[10] ^= 0x01;

  MinisignSignature flipped_global = signature(kSignature);
  // Flips the high bit of the first byte of the global signature.
  flipped_global.global_signature[0] ^= 0x80;

  auto flipped_payload = bytes(kPayload);
  flipped_payload[3] ^= 0x01;

  struct Case {
    const char* name;
    MinisignPublicKey key;
    MinisignSignature sig;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {"other key", key(kKeyB), signature(kSignature), bytes(kPayload)},
      {"same id, other key", forged, signature(kSignature), bytes(kPayload)},
      {"flipped payload byte", key(kKeyA), signature(kSignature), flipped_payload},
      {"truncated payload", key(kKeyA), signature(kSignature), bytes("quorvel 0.2.0")},
      {"flipped signature bit", key(kKeyA), flipped_sig, bytes(kPayload)},
      {"edited trusted comment", key(kKeyA), other_comment, bytes(kPayload)},
      {"flipped global signature", key(kKeyA), flipped_global, bytes(kPayload)},
      {"legacy Ed", key(kKeyA), signature(kLegacySignature), bytes(kPayload)},
  };
  // The legacy signature is made by key A over this same payload, yet it must be refused too: only
  // the form made without -l is accepted.
  for (const auto& c : cases) {
    EXPECT_FALSE(verify_minisign(c.key, c.sig, c.data).ok()) << c.name;
  }
}

TEST(Minisign, ParsingRejectsMalformedText) {
  std::string sig = kSignature;
  // 17 is the length of "trusted comment: ", so that whole prefix becomes "comment: ". "RUTV"
  // starts the signature line: '!' lies outside the Base64 alphabet, and dropping the four
  // characters changes the decoded length.
  const std::string bad_signatures[] = {
      "",
      sig.substr(0, sig.rfind("trusted comment")),  // lines missing
      std::string(sig).replace(sig.find("trusted comment: "), 17,
                               "comment: "),                  // no trusted prefix
      std::string(sig).replace(sig.find("RUTV"), 4, "RU!V"),  // not Base64
      std::string(sig).replace(sig.find("RUTV"), 4, ""),      // wrong length
  };
  for (const auto& text : bad_signatures) EXPECT_FALSE(parse_minisign_signature(text).ok()) << text;

  // The second key has a key line that is far too short, and the last has an extra line after a
  // valid key.
  const char* bad_keys[] = {
      "",
      "untrusted comment: x\nRWTV\n",
      // A signature line is not a key.
      "untrusted comment: "
      "x\nRUTVmLbpjZyGGEoljhssW6oJcuzxi/sQtovZDqkE45ycHh1FrlCWchBe+bXuEDpn3/"
      "uOFC8Tsu6kK0r9Bcv9TmshGH/G4qz1tgM=\n",
      "untrusted comment: x\nRWTVmLbpjZyGGARziyqiyXjFdpVM8IaTAx5RQwuu+jGSAcoZr2IUPArH\nextra\n",
  };
  for (const char* text : bad_keys) EXPECT_FALSE(parse_minisign_public_key(text).ok()) << text;
}

TEST(Minisign, Base64OfWholeFilesRoundTrips) {
  // The configuration and the manifest carry key and signature files in Base64.
  auto encoded = encode_base64(kKeyA);
  // kKeyA is 113 bytes: 56 for the comment line and 57 for the key line, newlines included. 113
  // bytes fill 38 groups of up to three, giving 38 × 4 = 152 characters.
  EXPECT_EQ(encoded.size(), 152u);
  auto decoded = decode_base64_text(encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), kKeyA);
  // A character outside the alphabet is refused, and so is a length of 151, which is not a
  // multiple of four.
  EXPECT_FALSE(decode_base64_text(encoded + "#").ok());
  EXPECT_FALSE(decode_base64_text(encoded.substr(1)).ok());
}

}  // namespace
}  // namespace quorvel::updates
