/*
 * Turns a match count into the find bar's Dutch text: exactly 1000 still reads "1000 resultaten",
 * while 1001 and up read "Meer dan 1000 resultaten".
 */
#include "core/find_in_page.h"

namespace quorvel {

std::string find_match_text(unsigned count) {
  if (count == 0) return "Geen resultaten";
  if (count == 1) return "1 resultaat";
  if (count > kMaxCountedMatches) {
    return "Meer dan " + std::to_string(kMaxCountedMatches) + " resultaten";
  }
  return std::to_string(count) + " resultaten";
}

}  // namespace quorvel
