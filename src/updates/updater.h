#pragma once
// The updater: finds a newer release, downloads and verifies its package, and
// installs it. The update flow sees only this interface, so it can run against
// a fake.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ports/https_client.h"
#include "core/result.h"
#include "updates/installer.h"
#include "updates/transport.h"

namespace quorvel::updates {

// A newer release, as the manifest names it.
struct UpdateDescriptor {
  std::string version;    // the manifest's version text
  std::string url;        // the package
  std::string signature;  // Base64 of its minisign signature file
};

// A downloaded package whose signature verified; `version` is the version its
// signature binds (equal to the descriptor's).
struct Package {
  std::vector<std::uint8_t> bytes;
  std::string version;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Nothing when the manifest's version is not newer than the running one.
  virtual Result<std::optional<UpdateDescriptor>> check() = 0;
  // An error when the transfer fails or the signature does not verify.
  virtual Result<Package> download(const UpdateDescriptor& update) = 0;
  virtual Result<void> install(const Package& package) = 0;
};

// Builds an updater; building can fail (an unusable configuration). Its
// transfers end early once `stop` is requested.
using UpdaterFactory = std::function<Result<std::unique_ptr<Updater>>(std::stop_token stop)>;

struct UpdaterSettings {
  std::string endpoint;         // https URL of the manifest
  std::string pubkey;           // Base64 of the minisign public key file
  std::string running_version;  // semantic version of this program
  std::string platform;         // manifest platform key, e.g. "linux-x86_64"
  std::string executable;       // the program's own path, captured at start-up
  TransportSettings transport;
  std::size_t max_manifest_bytes = 1 << 20;
  std::size_t max_package_bytes = std::size_t{256} << 20;
  InstallOptions install;
};

// The real updater over HTTPS through `https`, which must outlive it. Fails
// when the settings are unusable (no https endpoint, a key that does not
// parse, a running version that is not semver).
Result<std::unique_ptr<Updater>> make_network_updater(const UpdaterSettings& settings,
                                                      platform::HttpsClient& https);

}  // namespace quorvel::updates
