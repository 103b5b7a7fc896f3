/*
 * Self-updates built on an UpdateFlow from the compiled-in updater configuration. The constructor
 * reads the program's path once, then make_flow builds the flow's dependencies. Its make_updater
 * lambda creates a fresh network updater on each call and carries that call's stop token into the
 * transport. When an `installing` callback is given, each updater is wrapped in InstallReporting.
 * Both public entry points first check self_update_enabled.
 */
#include "app/update_service.h"

#include <unistd.h>

#include <climits>
#include <memory>
#include <optional>

#include "core/build_config.h"
#include "updates/installer.h"
#include "updates/update_texts.h"
#include "updates/updater_config.h"

namespace quorvel::app {
namespace {

std::string own_executable_path() {
  char buffer[PATH_MAX];
  // readlink does not add a terminating NUL and truncates silently, so a result filling the whole
  // buffer is treated as unreadable and gives "".
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

// Tells whoever asked when an installation runs (the session waits for it).
class InstallReporting final : public updates::Updater {
 public:
  InstallReporting(std::unique_ptr<updates::Updater> inner, std::function<void(bool)> installing)
      : inner_(std::move(inner)), installing_(std::move(installing)) {}
  Result<std::optional<updates::UpdateDescriptor>> check() override { return inner_->check(); }
  Result<updates::Package> download(const updates::UpdateDescriptor& update) override {
    return inner_->download(update);
  }
  Result<void> install(const updates::Package& package) override {
    // The callback hears true just before the inner install and false after it returns, whatever
    // its result.
    installing_(true);
    Result<void> installed = inner_->install(package);
    installing_(false);
    return installed;
  }

 private:
  std::unique_ptr<updates::Updater> inner_;
  std::function<void(bool)> installing_;
};

updates::UpdateFlow make_flow(platform::Dialogs& dialogs, platform::HttpsClient& https,
                              std::function<void()> restart, const std::string& install_path,
                              std::function<void(bool)> installing) {
  updates::UpdateFlowDeps deps;
  deps.dialogs = &dialogs;
  deps.restart = std::move(restart);
  deps.running_version = std::string(kVersion);
  // `https` is captured by reference, so the flow must not make updaters after the HTTPS client is
  // gone; `install_path` is captured by value.
  deps.make_updater = [install_path, &https, installing = std::move(installing)](
                          std::stop_token stop) -> Result<std::unique_ptr<updates::Updater>> {
    auto settings =
        updates::updater_settings(updates::updater_config(), std::string(kVersion), install_path);
    settings.transport.stop = std::move(stop);
    auto updater = updates::make_network_updater(settings, https);
    // A failed updater, or no callback to tell, is returned unwrapped.
    if (!updater || !installing) return updater;
    return std::unique_ptr<updates::Updater>(
        std::make_unique<InstallReporting>(std::move(updater.value()), installing));
  };
  return updates::UpdateFlow(std::move(deps));
}

}  // namespace

// install_path_ is declared before flow_, so it is already filled when make_flow reads it here.
UpdateService::UpdateService(platform::Dialogs& dialogs, platform::HttpsClient& https,
                             std::function<void()> restart, std::function<void(bool)> installing)
    : dialogs_(dialogs),
      install_path_(own_executable_path()),
      flow_(make_flow(dialogs, https, std::move(restart), install_path_, std::move(installing))) {}

void UpdateService::start_update_checks() {
  if (!self_update_enabled()) return;
  // The path is copied so that the clean-up callback owns its own string.
  std::string path = install_path_;
  flow_.start_update_checks([path] {
    // This version runs, so the tree it replaced is no longer needed.
    updates::remove_previous_install(path);
  });
}

void UpdateService::check_for_updates_now() {
  if (!self_update_enabled()) {
    dialogs_.inform(std::string(updates::kPackageManagedTitle),
                    std::string(updates::kPackageManagedMessage));
    return;
  }
  flow_.check_for_updates_now();
}

}  // namespace quorvel::app
