#pragma once
// The languages pages are offered (Accept-Language, navigator.language), and
// those their text fields are spell-checked in.

#include <string>
#include <vector>

namespace quorvel {

// The user's languages as language tags, most preferred first, from the
// locale names the system derives from LANGUAGE / LC_ALL / LC_MESSAGES /
// LANG ("de_DE.UTF-8", "de_DE", "de", "C", …): the encoding and modifier are
// dropped, "_" becomes "-", repeats go. The C and POSIX locales name no
// language; with nothing else left the pages get Dutch, the service's own
// language ("nl-NL", "nl").
std::vector<std::string> page_languages(const std::vector<std::string>& locale_names);

// The spell checker's languages (dictionary names, "de_DE") for the same
// locale names: the user's languages, a bare language only where none of its
// regions is named, and Dutch ("nl_NL"), the service's language, always
// among them, last unless the user named it.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names);

}  // namespace quorvel
