#pragma once
// Pieces shared by the URL parser's source files; not part of the public API.

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/url/url.h"

namespace quorvel::url::detail {

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_alpha(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
inline char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

// Whether the code point belongs to the percent-encode set.
bool in_encode_set(char32_t c, EncodeSet set);
// Appends the UTF-8 percent-encoding of one code point to `out`.
void percent_encode_into(char32_t c, EncodeSet set, std::string& out);
// Percent-decodes bytes ("%41" -> "A"; a "%" without two hex digits stays).
std::string percent_decode(std::string_view input);

// The host parser: `input` is the UTF-8 text between the authority's
// delimiters; `is_opaque` is true for non-special schemes.
Result<Host> parse_host(std::u32string_view input, bool is_opaque);

}  // namespace quorvel::url::detail
