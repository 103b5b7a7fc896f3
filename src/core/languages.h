#pragma once
// The languages pages are offered (Accept-Language, navigator.language).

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

}  // namespace quorvel
