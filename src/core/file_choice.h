#pragma once
// What the desktop's file chooser shows when a page's <input type=file> asks
// for files: a Dutch title, and the page's `accept` types as a filter beside
// "all files" (accept is a hint: the user may still pick any file, as in a
// browser).

#include <string>
#include <vector>

namespace quorvel {

// "Bestand kiezen", or "Bestanden kiezen" for an input with `multiple`.
std::string file_chooser_title(bool multiple);

struct FileFilterSpec {
  std::string name;
  std::vector<std::string> mime_types;  // "application/pdf", "image/*"
  std::vector<std::string> patterns;    // "*"
};

// The chooser's filters for the MIME types the page accepts, the page's
// first (and chosen): none when the page names no usable type, so that the
// chooser shows every file. Tokens that are no MIME type or wildcard of one
// ("", ".pdf", "image", "*/*") are left out.
std::vector<FileFilterSpec> page_file_filters(const std::vector<std::string>& accept_mime_types);

}  // namespace quorvel
