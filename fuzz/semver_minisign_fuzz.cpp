// Semantic versions and minisign texts: no crash; precedence is an order
// (reflexive, antisymmetric against fixed versions); a parsed signature never
// verifies under a key it was not made with.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.h"
#include "updates/minisign.h"
#include "updates/semver.h"

using namespace quorvel::updates;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

const MinisignPublicKey& unrelated_key() {
  // A key whose secret half nobody has: all-zero id and point.
  static const MinisignPublicKey key{};
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto version = parse_semver(input)) {
    FUZZ_CHECK(compare_semver(*version, *version) == 0);
    for (std::string_view other : {"0.1.1", "1.0.0-rc.1", "1.0.0-rc.1.x", "1.0.0+b"}) {
      const SemVer fixed = parse_semver(other).value();
      FUZZ_CHECK(sign(compare_semver(*version, fixed)) == -sign(compare_semver(fixed, *version)));
    }
  }

  (void)parse_minisign_public_key(input);
  if (auto signature = parse_minisign_signature(input)) {
    const std::span<const std::uint8_t> payload(data, size);
    FUZZ_CHECK(!verify_minisign(unrelated_key(), *signature, payload).ok());
  }
  if (auto decoded = decode_base64_text(input)) {
    (void)parse_minisign_signature(*decoded);
  }
  return 0;
}
