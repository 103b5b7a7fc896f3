/*
 * Percent-encodes code points against nested encode sets and decodes %XX escapes back to raw
 * bytes. in_encode_set decides per code point, percent_encode_into appends either the character or
 * the escapes of its UTF-8 bytes, and percent_encode runs this over a decoded string.
 * percent_decode reverses the escaping without checking the bytes it produces.
 */
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/url/url.h"
#include "core/url/url_internal.h"

namespace quorvel::url {
namespace detail {

bool in_encode_set(char32_t c, EncodeSet set) {
  // Controls, DEL and every non-ASCII code point are in every set.
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0Control) return false;
  if (set == EncodeSet::Fragment) {
    return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
  }
  // The remaining sets nest: query ⊂ path ⊂ userinfo ⊂ component ⊂ form.
  if (c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>') return true;
  if (set == EncodeSet::Query) return false;
  // SpecialQuery is the query set plus the apostrophe.
  if (set == EncodeSet::SpecialQuery) return c == U'\'';
  if (c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}') return true;
  if (set == EncodeSet::Path) return false;
  if (c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' || c == U'[' || c == U'\\' ||
      c == U']' || c == U'|')
    return true;
  if (set == EncodeSet::Userinfo) return false;
  if (c == U'$' || c == U'%' || c == U'&' || c == U'+' || c == U',') return true;
  if (set == EncodeSet::Component) return false;
  return c == U'!' || c == U'\'' || c == U'(' || c == U')' || c == U'~';
}

// Escapes use upper-case hex for each UTF-8 byte, so "é" (U+00E9) becomes "%C3%A9". In the form
// set a space becomes '+' instead.
void percent_encode_into(char32_t c, EncodeSet set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (set == EncodeSet::FormUrlencoded && c == U' ') {
    out.push_back('+');
    return;
  }
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  const std::string bytes = utf8_encode(std::u32string_view(&c, 1));
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

std::string percent_decode(std::string_view input) {
  auto hex_value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded; "%4" or "%zz" is copied through unchanged.
    // Decoding can produce bytes that are not valid UTF-8.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace detail

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  // Ill-formed input bytes become U+FFFD first, which then encodes as "%EF%BF%BD" in any set.
  for (char32_t c : utf8_decode(input)) detail::percent_encode_into(c, set, out);
  return out;
}

}  // namespace quorvel::url
