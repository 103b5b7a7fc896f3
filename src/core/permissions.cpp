#include "core/permissions.h"

#include "core/desktop_commands.h"

namespace quorvel {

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
  const PageCommand* row = find_page_command(command);
  if (row == nullptr || window_label != row->grant.window) return false;
  return (row->grant.local_pages && is_local_page(page_url_text)) ||
         (row->grant.service_pages && is_service_page(page_url_text, service_url));
}

std::string command_refusal_text(std::string_view command) {
  return "command " + std::string(command) + " not allowed";
}

}  // namespace quorvel
