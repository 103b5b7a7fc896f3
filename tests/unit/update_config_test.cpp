/*
 * Checks the compiled updater configuration and what is built from it. The updater JSON has
 * exactly the endpoints, pubkey and windows settings, and the endpoint stays on the built-in
 * service host. The public key decodes to a minisign key file, and transfer deadlines scale with
 * size. A NoNetwork client fails the test on any request, which shows that make_network_updater
 * checks its settings without fetching anything.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/build_config.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/updater_config.h"

namespace quorvel::updates {
namespace {

TEST(UpdaterConfig, HasExactlyTheThreeSettings) {
  auto json = updater_config_json(updater_config());
  ASSERT_TRUE(json.is_object());
  ASSERT_EQ(json.size(), 3u);
  ASSERT_TRUE(json["endpoints"].is_array());
  ASSERT_EQ(json["endpoints"].size(), 1u);
  // Only the length of the encoded key is pinned here, and PubkeyIsABase64MinisignKeyFile checks
  // its content.
  EXPECT_EQ(json["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(json["windows"], nlohmann::json::parse(R"({"installMode":"passive"})"));
}

TEST(TransferDeadline, OneMinuteForTheManifestProportionalForThePackage) {
  const TransportLimits limits;
  // With the default limits, 1 MiB gets the 60-second floor and 256 MiB gets 4096 seconds, which
  // is 16 seconds per MiB.
  EXPECT_EQ(platform::transfer_deadline(limits, std::size_t{1} << 20), std::chrono::seconds(60));
  EXPECT_EQ(platform::transfer_deadline(limits, std::size_t{256} << 20),
            std::chrono::seconds(4096));
}

TEST(UpdaterConfig, EndpointStaysOnTheBuiltInHost) {
  const std::string endpoint = updater_config().endpoints.at(0);
  // A test build may point at a local endpoint, and then the rest of the test is skipped.
  if (is_test_build() && endpoint != "https://app.quorvel.nl/desktop/latest.json")
    GTEST_SKIP() << "this test build names a local endpoint";
  // Not derived from the service URL: QUORVEL_URL moves the service, not this.
  EXPECT_EQ(endpoint, "https://app.quorvel.nl/desktop/latest.json");
  // The endpoint is kBuiltinServiceUrl followed by the fixed manifest path.
  EXPECT_EQ(std::string(kBuiltinServiceUrl) + "/desktop/latest.json", endpoint);
}

TEST(UpdaterConfig, PubkeyIsABase64MinisignKeyFile) {
  auto text = decode_base64_text(updater_config().pubkey);
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text.value().starts_with("untrusted comment: "));
  EXPECT_TRUE(parse_minisign_public_key(text.value()).ok());
}

// Building an updater makes no request.
class NoNetwork : public platform::HttpsClient {
 public:
  Result<std::vector<std::uint8_t>> get(const std::string&, std::size_t,
                                        const platform::HttpsSettings&) override {
    ADD_FAILURE() << "unexpected request";
    return make_error("no network");
  }
};

TEST(UpdaterConfig, ProgramUpdaterBuildsFromTheCompiledConfiguration) {
  NoNetwork https;
  auto settings = updater_settings(updater_config(), std::string(kVersion), "/nowhere/bin/quorvel");
  // The platform key in the settings must be this machine's.
  EXPECT_EQ(settings.platform, this_platform_key());
  EXPECT_TRUE(make_network_updater(settings, https).ok());
  // What makes building fail.
  auto no_endpoint = settings;
  // Each variant changes one setting: an http endpoint, a four-character key or a two-part
  // version, and each must make building fail.
  no_endpoint.endpoint = "http://app.quorvel.nl/desktop/latest.json";
  auto bad_key = settings;
  bad_key.pubkey = "AAAA";
  auto bad_version = settings;
  bad_version.running_version = "0.1";
  for (const auto* s : {&no_endpoint, &bad_key, &bad_version})
    EXPECT_FALSE(make_network_updater(*s, https).ok());
}

}  // namespace
}  // namespace quorvel::updates
