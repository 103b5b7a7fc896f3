/*
 * Filters what a drag and drop brings to the main window. dropped_link_action decides for one
 * dropped URI whether the window opens it, hands it out or refuses it. uri_list_for_page and
 * netscape_url_for_page cut drag data down before the page sees it, keeping only http, https and
 * file URIs. first_uri picks the first entry of a URI list. Lines are split by each_line and
 * trimmed by trimmed.
 */
#include "core/drops.h"

#include <optional>

namespace quorvel {

namespace {

std::string_view trimmed(std::string_view line) {
  // Trailing "\r" goes too, so CRLF lists split the same as LF ones.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

bool kept_for_page(std::string_view uri) {
  auto parsed = url::parse(uri);
  if (!parsed) return false;
  const std::string& s = parsed->scheme;
  return s == "http" || s == "https" || s == "file";
}

template <typename Visit>
void each_line(std::string_view text, Visit visit) {
  // A last line without "\n" is still visited, and text ending in "\n" yields no extra empty line:
  // "a\r\nb\n" visits "a" then "b".
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    visit(trimmed(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

DropAction dropped_link_action(const url::Url& service_url, std::string_view uri) {
  auto target = url::parse(uri);
  // A URL carrying a user name or password is refused before its origin is looked at.
  if (!target || target->includes_credentials()) return DropAction::refuse;
  // A blob: of the service has the service's origin, but it is a document
  // the page made, not a page of the service.
  if (target->scheme != "http" && target->scheme != "https") return DropAction::refuse;
  // The service's own origin opens in the window; any other http or https origin is handed out.
  return url::same_origin(service_url, target.value()) ? DropAction::open_in_window
                                                       : DropAction::hand_out;
}

std::string uri_list_for_page(std::string_view uri_list) {
  std::string kept;
  each_line(uri_list, [&kept](std::string_view line) {
    // Comments (lines starting with '#') and blank lines carry no URI.
    if (line.empty() || line.front() == '#' || !kept_for_page(line)) return;
    kept.append(line);
    // The kept lines are rewritten with CRLF endings; with none kept the result is empty.
    kept.append("\r\n");
  });
  return kept;
}

std::string netscape_url_for_page(std::string_view netscape_url) {
  // Only the first line (the URL) is checked; when it passes, the whole text, later lines
  // included, goes to the page unchanged.
  const std::string_view uri = trimmed(netscape_url.substr(0, netscape_url.find('\n')));
  return kept_for_page(uri) ? std::string(netscape_url) : std::string();
}

std::string first_uri(std::string_view uri_list) {
  std::optional<std::string> first;
  each_line(uri_list, [&first](std::string_view line) {
    // The first non-empty line that is not a comment wins, whatever its scheme; with none the
    // answer is "".
    if (!first && !line.empty() && line.front() != '#') first = std::string(line);
  });
  return first.value_or("");
}

}  // namespace quorvel
