#include "core/permissions.h"

#include "core/build_config.h"
#include "core/desktop_commands.h"

namespace quorvel {

namespace {

constexpr std::array<std::string_view, 6> kGrantedCommands = {
    kCommandNotify,   kCommandPrint,           kCommandSetBadge,
    kCommandSetTitle, kCommandWindowStartDrag, kCommandWindowToggleMaximize,
};

constexpr std::array<Capability, 2> kCapabilities = {{
    {"quorvel-local", CapabilityPages::Local, kMainWindowLabel, kGrantedCommands},
    {"quorvel-remote", CapabilityPages::Remote, kMainWindowLabel, kGrantedCommands},
}};

}  // namespace

const std::array<Capability, 2>& capabilities() { return kCapabilities; }

bool is_local_page(std::string_view page_url_text) {
  auto page = url::parse(page_url_text);
  if (!page) return false;
  return page->scheme == kLocalScheme && page->host && page->host->serialize() == "localhost" &&
         !page->port && !page->includes_credentials() && !page->has_opaque_path;
}

bool is_service_page(std::string_view page_url_text, const url::Url& service_url) {
  auto page = url::parse(page_url_text);
  if (!page || page->includes_credentials()) return false;
  // The URL itself must be of the service's scheme: a blob: URL shares its
  // creator's origin but is not a page under the service origin.
  return page->scheme == service_url.scheme && url::same_origin(page.value(), service_url);
}

bool command_allowed(std::string_view command, std::string_view page_url_text,
                     std::string_view window_label, const url::Url& service_url) {
  for (const Capability& capability : kCapabilities) {
    if (window_label != capability.window) continue;
    bool granted = false;
    for (std::string_view c : capability.commands) granted = granted || c == command;
    if (!granted) continue;
    const bool page_matches = capability.pages == CapabilityPages::Local
                                  ? is_local_page(page_url_text)
                                  : is_service_page(page_url_text, service_url);
    if (page_matches) return true;
  }
  return false;
}

std::string command_refusal_text(std::string_view command) {
  return "command " + std::string(command) + " not allowed";
}

}  // namespace quorvel
