/*
 * Text helpers on UTF-8: decoding with replacement characters, encoding, character classes,
 * trimming Unicode white space, and preparing text for display or for a JSON literal. The helpers
 * that inspect characters go through utf8_decode, so they see one U+FFFD per invalid sequence
 * instead of raw bytes.
 */
#include "core/text.h"

#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

namespace quorvel {

std::u32string utf8_decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // length stays 0 for a byte that cannot start a sequence (0x80..0xC1, 0xF5..0xFF), which then
    // becomes one U+FFFD.
    int length = 0;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4, cp = b0 & 0x07;
    }
    // The second byte's range rules out overlong forms, surrogates and code
    // points above U+10FFFF, so a bad sequence is caught at the first byte
    // that cannot belong to it (the WHATWG decoder's "maximal subpart").
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
    // taken counts the bytes consumed; on failure it stops before the first byte that does not
    // fit, which is decoded afresh. For example, E2 82 followed by "A" gives one U+FFFD for the
    // two bytes, then "A".
    int taken = 1;
    bool valid = length > 0;
    for (; valid && taken < length; ++taken) {
      if (i + taken >= n) {
        valid = false;
        break;
      }
      const auto b = static_cast<unsigned char>(text[i + taken]);
      if (b < lower || b > upper) {
        valid = false;
        break;
      }
      // Only the second byte has the narrowed range; later ones take 0x80..0xBF.
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (valid) {
      out.push_back(cp);
      i += length;
    } else {
      // One replacement character per maximal invalid prefix.
      out.push_back(U'\uFFFD');
      i += taken > 1 ? taken : 1;
    }
  }
  return out;
}

std::string utf8_encode(std::u32string_view text) {
  std::string out;
  // The reserve counts one byte per character, the ASCII case; longer output grows as needed.
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Values from 0x10000 up take four bytes.
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// C0 controls, DEL and the C1 range.
bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

namespace {

std::u32string trim(std::u32string text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_unicode_white_space(text[begin])) ++begin;
  while (end > begin && is_unicode_white_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  // Trim on bytes so that the untouched middle stays byte-for-byte as given.
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Decodes the character at pos from at most four bytes. len becomes its byte length, or 1 when
  // the bytes there are invalid, so the scan steps one byte past a bad byte.
  auto decode_at = [&](std::size_t pos, std::size_t& len) -> char32_t {
    const std::u32string one =
        utf8_decode(text.substr(pos, std::min<std::size_t>(4, text.size() - pos)));
    if (one.empty()) return U'\uFFFD';
    len = utf8_encode(std::u32string(1, one[0])).size();
    if (one[0] == U'\uFFFD') len = 1;
    return one[0];
  };
  while (begin < end) {
    std::size_t len = 1;
    if (!is_unicode_white_space(decode_at(begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    // Walks back over at most three continuation bytes to the lead byte.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4)
      --start;
    std::size_t len = 1;
    const char32_t c = decode_at(start, len);
    // A character that does not end exactly at end (a broken sequence) stops the trim, as does any
    // non-space. For example, a trailing U+3000 (E3 80 80) is found from its lead byte three bytes
    // back and removed.
    if (start + len != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string clean_display_text(std::string_view text, std::size_t limit) {
  std::u32string kept;
  for (char32_t c : utf8_decode(text)) {
    // Newlines survive, while all other controls and the bidi controls are dropped. trim then also
    // removes leading and trailing newlines, since they count as white space.
    if (c == U'\n' || (!is_control_character(c) && !is_bidi_control(c))) kept.push_back(c);
  }
  kept = trim(std::move(kept));
  if (kept.size() > limit) {
    // limit counts code points and includes the ellipsis: 1200 kept with a limit of 1000 gives 999
    // and U+2026, and a limit of 0 gives an empty string.
    kept.resize(limit == 0 ? 0 : limit - 1);
    if (limit > 0) kept.push_back(U'\u2026');
  }
  return utf8_encode(kept);
}

std::string isolate_outside_text(std::string_view text) {
  bool right_to_left = false;
  for (char32_t c : utf8_decode(text)) {
    const auto direction = u_charDirection(static_cast<UChar32>(c));
    // Any strong right-to-left character, of the plain or the Arabic class, makes the whole text
    // isolated.
    right_to_left =
        right_to_left || direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
  }
  if (!right_to_left) return std::string(text);
  return "\xE2\x81\xA8" + std::string(text) + "\xE2\x81\xA9";  // U+2068 … U+2069
}

std::string json_string_literal(std::string_view text) {
  // dump gives the quoted literal without escaping non-ASCII (ensure_ascii false), and it replaces
  // invalid UTF-8 with U+FFFD instead of throwing.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvel
