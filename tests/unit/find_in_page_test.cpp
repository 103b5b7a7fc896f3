/*
 * Checks the Dutch match-count text of the find bar, from zero through the counting cap
 * kMaxCountedMatches, shown as 1000, to the first count past it.
 */
#include "core/find_in_page.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FindInPage, TheBarCountsTheMatchesInDutch) {
  const std::pair<unsigned, const char*> cases[] = {
      {0, "Geen resultaten"},
      {1, "1 resultaat"},
      {2, "2 resultaten"},
      {kMaxCountedMatches, "1000 resultaten"},
      {kMaxCountedMatches + 1, "Meer dan 1000 resultaten"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(find_match_text(count), text) << count;
}

}  // namespace
}  // namespace quorvel
