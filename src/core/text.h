#pragma once
// Text helpers shared by the rules that handle outside text: UTF-8 decoding,
// Unicode White_Space trimming, display-text cleaning and JSON literals.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Decodes UTF-8 as the WHATWG Encoding Standard does: each maximal ill-formed
// subsequence (a sequence cut short, or a byte that cannot start or continue
// one) becomes one U+FFFD.
std::u32string utf8_decode(std::string_view text);
std::string utf8_encode(std::u32string_view text);

bool is_unicode_white_space(char32_t c);
// C0 controls (below U+0020), DEL and the C1 controls (U+007F to U+009F).
bool is_control_character(char32_t c);
// The explicit bidirectional formatting characters: the marks (U+200E,
// U+200F, U+061C), embeddings and overrides (U+202A to U+202E) and isolates
// (U+2066 to U+2069). Outside text that keeps them can reorder the text
// shown around it, the application's own included.
bool is_bidi_control(char32_t c);

// Removes Unicode White_Space at both ends.
std::string trim_white_space(std::string_view text);

// Drops control characters except the line feed and the bidirectional
// formatting characters, trims, and cuts to `limit` characters (code points)
// with a trailing "…" when longer.
std::string clean_display_text(std::string_view text, std::size_t limit);

// Outside text placed next to the application's own text: text with a
// right-to-left letter is put between U+2068 (first strong isolate) and
// U+2069, so that it keeps its own direction without moving what follows it;
// any other text is returned as it is. Expects text without bidirectional
// formatting characters (cleaned text).
std::string isolate_outside_text(std::string_view text);

// A compact JSON string literal: quotation mark and backslash escaped, control
// characters as escapes, everything else as it is (invalid UTF-8 replaced).
std::string json_string_literal(std::string_view text);

}  // namespace quorvel
