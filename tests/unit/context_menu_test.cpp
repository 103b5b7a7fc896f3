/*
 * Tests window_context_menu, which reduces WebKit's context menu, given as a list of ContextItem
 * kinds, to the window's own entries with Dutch labels. Items of kind other are dropped, and
 * separators survive only between kept items, never leading, trailing or doubled. Each entry
 * records the index of the WebKit item it came from; spelling guesses have no label of their own,
 * so the labels helper shows them by that index.
 */
#include "core/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using enum ContextItem;

// The labels of the window's menu, "—" for a separator, "<n>" for the item
// that keeps its own label (the n-th of WebKit's menu).
std::vector<std::string> labels(const std::vector<ContextItem>& webkit_menu) {
  std::vector<std::string> out;
  for (const ContextEntry& e : window_context_menu(webkit_menu)) {
    if (e.item == separator) {
      out.emplace_back("—");
    } else if (e.label.empty()) {
      out.push_back("<" + std::to_string(e.source) + ">");
    } else {
      out.push_back(e.label);
    }
  }
  return out;
}

TEST(ContextMenu, WebKitsMenusBecomeTheWindowsInDutch) {
  struct Case {
    const char* what;
    std::vector<ContextItem> webkit;
    std::vector<std::string> expected;
  };
  // In "an image in a link" the two separators with only dropped items between them end up as one;
  // in "separators around nothing" the leading, doubled and trailing separators all vanish.
  const Case cases[] = {
      // back, forward, stop, reload | inspect
      {"the page", {other, other, other, reload, separator, other}, {"Herlaad"}},
      // open, open in new window, download, copy link | inspect
      {"a link", {other, other, other, copy_link, separator, other}, {"Link kopiëren"}},
      {"an image in a link",
       {other, other, other, copy_link, separator, other, other, copy_image, other, separator,
        other},
       {"Link kopiëren", "—", "Afbeelding kopiëren"}},
      {"a selection", {copy, separator, other}, {"Kopieer"}},
      {"a misspelled word in a field",
       {spelling_guess, spelling_guess, separator, ignore_spelling, learn_spelling, separator, cut,
        copy, paste, other, other, separator, select_all, separator, other, other},
       {"<0>", "<1>", "—", "Spelling negeren", "Aan woordenboek toevoegen", "—", "Knip", "Kopieer",
        "Plak", "—", "Selecteer alles"}},
      {"a word without suggestions",
       {no_guesses, separator, ignore_spelling, separator, paste},
       {"Geen suggesties", "—", "Spelling negeren", "—", "Plak"}},
      {"only browser items", {other, separator, other}, {}},
      {"separators around nothing",
       {separator, separator, copy, separator, other, separator},
       {"Kopieer"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labels(c.webkit), c.expected) << c.what;
  }
}

TEST(ContextMenu, EachEntryNamesItsPlaceInWebKitsMenu) {
  // source counts positions in WebKit's list including separators and dropped items: the guess at
  // index 1 becomes entry 0, the separator at 2 becomes entry 1, and cut at 3 becomes entry 2.
  const auto menu = window_context_menu({other, spelling_guess, separator, cut});
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].source, 1u);
  EXPECT_EQ(menu[2].item, cut);
  EXPECT_EQ(menu[2].source, 3u);
}

}  // namespace
}  // namespace quorvel
