/*
 * Translates WebKit's context menu into the window's own menu: each WebKit item is either given a
 * Dutch label or dropped, and separators are rebuilt so that none leads, trails or repeats.
 */
#include "core/context_menu.h"

namespace quorvel {

namespace {

// The Dutch label of a kept item; nullptr: dropped. A suggestion keeps its word.
const char* dutch_label(ContextItem item) {
  switch (item) {
    case ContextItem::spelling_guess:
      // An empty label tells the caller to keep the suggestion's own text.
      return "";
    case ContextItem::no_guesses:
      return "Geen suggesties";
    case ContextItem::ignore_spelling:
      return "Spelling negeren";
    case ContextItem::learn_spelling:
      return "Aan woordenboek toevoegen";
    case ContextItem::cut:
      return "Knip";
    case ContextItem::copy:
      return "Kopieer";
    case ContextItem::paste:
      return "Plak";
    case ContextItem::select_all:
      return "Selecteer alles";
    case ContextItem::copy_link:
      return "Link kopiëren";
    case ContextItem::copy_image:
      return "Afbeelding kopiëren";
    case ContextItem::reload:
      return "Herlaad";
    case ContextItem::separator:
    case ContextItem::other:
      break;
  }
  return nullptr;
}

}  // namespace

std::vector<ContextEntry> window_context_menu(const std::vector<ContextItem>& webkit_menu) {
  std::vector<ContextEntry> menu;
  bool separator_due = false;
  for (std::size_t i = 0; i < webkit_menu.size(); ++i) {
    const ContextItem item = webkit_menu[i];
    if (item == ContextItem::separator) {
      // A separator is only remembered, never pushed here; one before any kept item is forgotten
      // at once.
      separator_due = !menu.empty();
      continue;
    }
    const char* label = dutch_label(item);
    if (label == nullptr) continue;
    // The pending separator is placed just before the next kept item and takes that item's index
    // as its source. For example [other, separator, copy, separator, other, separator, paste]
    // gives copy(2), separator(6), paste(6); dropped items between separators collapse them into
    // one.
    if (separator_due) menu.push_back({ContextItem::separator, i, ""});
    separator_due = false;
    menu.push_back({item, i, label});
  }
  return menu;
}

}  // namespace quorvel
