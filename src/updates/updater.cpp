/*
 * Implements the network updater. check fetches the manifest over HTTPS and compares its semantic
 * version with the running one. download fetches the package and verifies its minisign signature
 * against the configured key, and install hands the verified bytes to the installer.
 * make_network_updater validates the settings before building, so each NetworkUpdater holds a
 * parsed key and a parsed running version. The descriptor carries version, URL and signature from
 * check to download, and Package carries bytes and version from download to install.
 */
#include "updates/updater.h"

#include <string_view>

#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/semver.h"

namespace quorvel::updates {
namespace {

class NetworkUpdater final : public Updater {
 public:
  NetworkUpdater(UpdaterSettings settings, platform::HttpsClient& https, MinisignPublicKey key,
                 SemVer running)
      : settings_(std::move(settings)), https_(https), key_(key), running_(std::move(running)) {}

  Result<std::optional<UpdateDescriptor>> check() override {
    // The manifest body is capped at max_manifest_bytes, and a transfer error is returned as the
    // client's error.
    auto body = https_.get(settings_.endpoint, settings_.max_manifest_bytes, settings_.transport);
    if (!body) return body.error();
    auto manifest =
        parse_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
                       settings_.platform);
    if (!manifest) return manifest.error();
    // An equal or older version counts as no update. With 1.4.0 running, a manifest at 1.4.0 gives
    // an empty optional, and one at 1.5.0 gives a descriptor.
    if (compare_semver(manifest->semver, running_) <= 0) return std::optional<UpdateDescriptor>();
    return std::optional<UpdateDescriptor>(
        UpdateDescriptor{manifest->version, manifest->url, manifest->signature});
  }

  Result<Package> download(const UpdateDescriptor& update) override {
    // The signature is decoded and parsed before any transfer, so a malformed signature costs no
    // package download.
    auto signature_text = decode_base64_text(update.signature);
    if (!signature_text) return make_error("signature is not Base64");
    auto signature = parse_minisign_signature(signature_text.value());
    if (!signature) return signature.error();
    auto bytes = https_.get(update.url, settings_.max_package_bytes, settings_.transport);
    if (!bytes) return bytes.error();
    auto comment = verify_minisign(key_, signature.value(), bytes.value());
    if (!comment) return comment.error();
    // The manifest is not signed: only the signed comment says which release
    // this is, so an old package offered under a new version number is refused.
    if (comment.value() != release_line(update.version, settings_.platform))
      return make_error("package is signed as another release");
    return Package{std::move(bytes.value()), update.version};
  }

  Result<void> install(const Package& package) override {
    return install_package(package.bytes, package.version, settings_.executable, settings_.install);
  }

 private:
  UpdaterSettings settings_;
  platform::HttpsClient& https_;
  MinisignPublicKey key_;
  SemVer running_;
};

}  // namespace

Result<std::unique_ptr<Updater>> make_network_updater(const UpdaterSettings& settings,
                                                      platform::HttpsClient& https) {
  // An empty endpoint, which updater_settings leaves when the list is empty, also fails this test.
  if (!settings.endpoint.starts_with("https://")) return make_error("endpoint is not https");
  auto key_text = decode_base64_text(settings.pubkey);
  if (!key_text) return make_error("public key is not Base64");
  auto key = parse_minisign_public_key(key_text.value());
  if (!key) return key.error();
  auto running = parse_semver(settings.running_version);
  if (!running) return make_error("running version is not a semantic version");
  if (settings.platform.empty()) return make_error("no platform");
  return std::unique_ptr<Updater>(
      std::make_unique<NetworkUpdater>(settings, https, key.value(), std::move(running.value())));
}

}  // namespace quorvel::updates
