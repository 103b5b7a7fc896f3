#pragma once
// The content security policy that the shell sends with its own local pages.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The policy for the local asset at `path` ("/index.html", "/splash.css",
// ...). `service_origin` is origin_string of the compiled-in service URL; it
// is the only place besides 'self' that the pages may connect to. The policy
// of "/index.html" also allows the start page script by its SHA-256 hash.
std::string content_security_policy(std::string_view path, std::string_view service_origin);

// Base64 (standard alphabet, padded) of the bytes that `hex` spells, or
// nothing when `hex` is not an even number of hex digits.
std::optional<std::string> base64_from_hex(std::string_view hex);

}  // namespace quorvel
