#pragma once
// Facts about the shell's own local pages that the asset handler needs.

#include <string_view>

namespace quorvel {

// The media type to send with the local asset at `path`, by its extension:
// .html, .css and .js as UTF-8 text, .png as image/png, anything else as
// application/octet-stream.
std::string_view media_type_for(std::string_view path);

}  // namespace quorvel
