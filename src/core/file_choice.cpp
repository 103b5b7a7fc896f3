/*
 * Builds the file chooser's title and filters for a page's file input. Accept values are screened
 * by a small token grammar and gathered, without repeats, into one filter placed before an "all
 * files" pattern.
 */
#include "core/file_choice.h"

#include <algorithm>
#include <string_view>

namespace quorvel {

namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_token_char); }

// "type/subtype" or "type/*"; a bare "*/*" filters nothing.
bool is_usable_mime_type(std::string_view value) {
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = value.substr(0, slash);
  const std::string_view subtype = value.substr(slash + 1);
  return is_token(type) && (subtype == "*" || is_token(subtype));
}

}  // namespace

std::string file_chooser_title(bool multiple) {
  return multiple ? "Bestanden kiezen" : "Bestand kiezen";
}

std::vector<FileFilterSpec> page_file_filters(const std::vector<std::string>& accept_mime_types) {
  FileFilterSpec page{"Geschikte bestanden", {}, {}};
  for (const std::string& type : accept_mime_types) {
    // Repeats are compared byte for byte, so "image/PNG" and "image/png" both stay.
    if (is_usable_mime_type(type) &&
        std::ranges::find(page.mime_types, type) == page.mime_types.end()) {
      page.mime_types.push_back(type);
    }
  }
  if (page.mime_types.empty()) return {};
  return {std::move(page), FileFilterSpec{"Alle bestanden", {}, {"*"}}};
}

}  // namespace quorvel
