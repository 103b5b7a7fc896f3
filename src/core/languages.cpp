/*
 * Turns locale names into page language tags and spell-checker dictionary names.
 * spell_checking_languages starts from page_languages, so both share the same parsing, order and
 * Dutch fallback.
 */
#include "core/languages.h"

#include <algorithm>

namespace quorvel {

namespace {

bool is_tag_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// "de_DE.UTF-8@euro" -> "de-DE"; empty for C, POSIX and anything that is no
// plain language tag.
std::string language_tag(const std::string& locale_name) {
  // Cuts at the first "." or "@", so "sr_RS@latin" gives "sr_RS"; with neither, the whole name is
  // kept.
  std::string tag = locale_name.substr(0, locale_name.find_first_of(".@"));
  std::replace(tag.begin(), tag.end(), '_', '-');
  if (tag.empty() || tag == "C" || tag == "POSIX") return {};
  // Any other character, or a hyphen at either end ("_DE" becomes "-DE"), rejects the whole name
  // rather than trimming it.
  if (!std::all_of(tag.begin(), tag.end(), is_tag_character) || tag.front() == '-' ||
      tag.back() == '-') {
    return {};
  }
  return tag;
}

}  // namespace

std::vector<std::string> page_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const std::string& name : locale_names) {
    std::string tag = language_tag(name);
    if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end()) {
      languages.push_back(std::move(tag));
    }
  }
  if (languages.empty()) return {"nl-NL", "nl"};
  return languages;
}

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags = page_languages(locale_names);
  // Example: {"de_DE", "de"} gives tags {"de-DE", "de", "nl-NL"}. "de" is then skipped because
  // "de-DE" starts with "de-", so the result is {"de_DE", "nl_NL"}. A lone "nl" is dropped in the
  // same way beside the appended "nl-NL".
  if (std::find(tags.begin(), tags.end(), "nl-NL") == tags.end()) tags.emplace_back("nl-NL");
  std::vector<std::string> languages;
  for (std::string tag : tags) {
    const bool bare = tag.find('-') == std::string::npos;
    // "de" next to "de-DE" or "de-AT" adds nothing.
    if (bare && std::any_of(tags.begin(), tags.end(),
                            [&](const std::string& t) { return t.rfind(tag + "-", 0) == 0; })) {
      continue;
    }
    std::replace(tag.begin(), tag.end(), '-', '_');
    if (std::find(languages.begin(), languages.end(), tag) == languages.end()) {
      languages.push_back(std::move(tag));
    }
  }
  return languages;
}

}  // namespace quorvel
