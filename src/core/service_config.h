#pragma once
// Where the service lives, and the two small operations that build addresses
// on it.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/url/url.h"

namespace quorvel {

inline constexpr std::string_view kInvalidUrlMessage = "QUORVEL_URL is geen geldige URL";
inline constexpr std::string_view kNotHttpsMessage =
    "QUORVEL_URL moet https zijn (of http op localhost bij ontwikkelen)";

// Parses and checks a service URL text. The error is the complete fatal
// message for standard error.
Result<url::Url> resolve_service_url(std::string_view text);

// scheme "://" host [":" port], or "null" for an opaque origin.
std::string origin_string(const url::Url& url);

// A service path: trimmed, 1..2000 bytes, starts with "/" but not "//", no
// backslash and no control characters. Returns the trimmed text.
std::optional<std::string> checked_app_path(std::string_view text);

}  // namespace quorvel
