#pragma once
// Find in page: Ctrl+F, when the page leaves the key, opens a small Dutch
// find bar over the page. Its texts, and how far the engine counts.

#include <string>

namespace quorvel {

// The find bar's key (the page gets it first, as every key).
inline constexpr const char* kFindAccelerator = "<Control>f";

// Matches the engine counts at most; more are "meer dan" that many.
inline constexpr unsigned kMaxCountedMatches = 1000;

inline constexpr const char* kFindPlaceholder = "Zoeken op deze pagina";
inline constexpr const char* kFindPrevious = "Vorige";
inline constexpr const char* kFindNext = "Volgende";
inline constexpr const char* kFindClose = "Sluiten";

// What the bar says of `count` matches of a non-empty search: "Geen
// resultaten", "1 resultaat", "12 resultaten", "Meer dan 1000 resultaten".
std::string find_match_text(unsigned count);

}  // namespace quorvel
