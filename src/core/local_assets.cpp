/*
 * Picks a Content-Type for a local asset from the extension of its last path segment only,
 * compared case-insensitively.
 */
#include "core/local_assets.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quorvel {

std::string_view media_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  // Taking the segment first keeps a dot in a directory name out, so "v1.2/app" has no extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  // Bytes go through unsigned char because std::tolower is undefined for negative char values;
  // "INDEX.HTML" thus maps like "index.html".
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "html") return "text/html; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "js") return "text/javascript; charset=utf-8";
  if (extension == "png") return "image/png";
  return "application/octet-stream";
}

}  // namespace quorvel
