// Text from pages and download names: no crash; cleaned text is valid UTF-8
// without control characters (line feeds aside) and within its limit; a
// download name is one plain, usable file name, and so is every numbered
// candidate of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/downloads.h"
#include "core/text.h"
#include "fuzz_check.h"

using namespace quorvel;

namespace {

void check_file_name(const std::string& name) {
  FUZZ_CHECK(!name.empty() && name != "." && name != "..");
  FUZZ_CHECK(name.find('/') == std::string::npos);
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  FUZZ_CHECK(name.size() <= 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string cleaned = clean_display_text(input, limit);
  const std::u32string chars = utf8_decode(cleaned);
  FUZZ_CHECK(utf8_encode(chars) == cleaned);  // valid UTF-8
  FUZZ_CHECK(chars.size() <= limit);
  for (char32_t c : chars) FUZZ_CHECK(c == U'\n' || !is_control_character(c));
  if (!chars.empty()) {
    FUZZ_CHECK(!is_unicode_white_space(chars.front()));
    FUZZ_CHECK(chars.back() == U'\u2026' || !is_unicode_white_space(chars.back()));
  }
  FUZZ_CHECK(clean_display_text(cleaned, limit) == cleaned);

  const std::string name = sanitize_download_name(input);
  check_file_name(name);
  FUZZ_CHECK(sanitize_download_name(name) == name);
  for (unsigned n : {1u, 9u, 10u, 4294967295u}) check_file_name(candidate_name(name, n));
  return 0;
}
