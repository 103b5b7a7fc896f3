/*
 * Tests the command-line parser, the version and usage texts, and the two functions that turn a
 * list of locale names into page languages and spell-checking languages. parse_command_line picks
 * one action from the program's own options and keeps the rest as operands, dropping unknown
 * options and treating everything after "--" as an operand. The locale tables show the default
 * nl-NL and nl for page languages, and nl_NL being added to the spell-checking list.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include "core/languages.h"

namespace quorvel {
namespace {

using Strings = std::vector<std::string>;

TEST(CommandLine, OwnOptionsAndOperands) {
  struct Case {
    Strings args;
    CommandLineAction action;
    Strings operands;
  };
  // Help beats version and version beats quit whatever their order, e.g. "--quit --version" prints
  // the version. Only run keeps operands, with the program name first. Options that merely begin
  // like ours, such as "--versions", are unknown and dropped, not matched by prefix.
  const Case cases[] = {
      {{"quorvel"}, CommandLineAction::run, {"quorvel"}},
      {{"quorvel", "quorvel://dashboard/a"},
       CommandLineAction::run,
       {"quorvel", "quorvel://dashboard/a"}},
      {{"quorvel", "--version"}, CommandLineAction::print_version, {}},
      {{"quorvel", "--help"}, CommandLineAction::print_help, {}},
      {{"quorvel", "-h"}, CommandLineAction::print_help, {}},
      {{"quorvel", "--version", "--help"}, CommandLineAction::print_help, {}},
      {{"quorvel", "--quit"}, CommandLineAction::quit_running, {}},
      {{"quorvel", "--quit", "--version"}, CommandLineAction::print_version, {}},
      // A launcher's options of its own never end a launch.
      {{"quorvel", "--new-window", "-x", "quorvel://dashboard/b"},
       CommandLineAction::run,
       {"quorvel", "quorvel://dashboard/b"}},
      {{"quorvel", "--versions", "--helpme", "--quitting"}, CommandLineAction::run, {"quorvel"}},
      // After "--" everything is an operand, also our own option names.
      {{"quorvel", "--", "--help", "--quit"},
       CommandLineAction::run,
       {"quorvel", "--help", "--quit"}},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse_command_line(c.args);
    EXPECT_EQ(line.action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(line.operands, c.operands) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, Texts) {
  EXPECT_EQ(version_text("0.1.1"), "quorvel 0.1.1\n");
  // A second argument is appended in parentheses before the newline.
  EXPECT_EQ(version_text("0.1.1", "test build"), "quorvel 0.1.1 (test build)\n");
  const std::string usage = usage_text();
  // The usage text must mention the deep-link form and each own option, and end with a newline.
  for (const char* part : {"quorvel://dashboard/", "--help", "--version", "--quit"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(usage.back(), '\n');
}

TEST(PageLanguages, FromLocaleNames) {
  // C, POSIX and an empty list give the default nl-NL, nl. Otherwise the encoding and @modifier
  // are stripped, the underscore becomes a hyphen and repeats are dropped, e.g.
  // "sr_RS.UTF-8@latin" gives "sr-RS" and "sr@latin" folds into "sr". Where the user names any
  // language, the default is not added.
  const std::pair<Strings, Strings> cases[] = {
      {{"C"}, {"nl-NL", "nl"}},
      {{"C.UTF-8", "C"}, {"nl-NL", "nl"}},
      {{"POSIX"}, {"nl-NL", "nl"}},
      {{}, {"nl-NL", "nl"}},
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      {{"fr_BE@euro", "fr_BE", "fr@euro", "fr", "C"}, {"fr-BE", "fr"}},
      {{"nl", "en_GB", "en", "C"}, {"nl", "en-GB", "en"}},
      {{"sr_RS.UTF-8@latin", "sr_RS", "sr@latin", "sr"}, {"sr-RS", "sr"}},
      // Names that are no language tag are passed over.
      {{"", ".UTF-8", "de DE", "_x", "de;q=1", "it"}, {"it"}},
  };
  for (const auto& [names, expected] : cases) {
    EXPECT_EQ(page_languages(names), expected) << ::testing::PrintToString(names);
  }
}

TEST(SpellCheckingLanguages, TheUsersLanguagesAndDutchAlways) {
  // Spell-checking names keep the underscore form. A bare language is dropped once one of its
  // regions is listed ("de" after "de_DE"), and nl_NL is appended unless already present, even
  // after nl_BE.
  const std::pair<Strings, Strings> cases[] = {
      {{"C"}, {"nl_NL"}},
      {{}, {"nl_NL"}},
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "nl_NL"}},
      {{"nl_BE.UTF-8", "nl_BE", "nl", "C"}, {"nl_BE", "nl_NL"}},
      {{"nl_NL.UTF-8", "nl_NL", "nl", "en_GB", "en"}, {"nl_NL", "en_GB"}},
      // A bare language stays where none of its regions is named.
      {{"fr", "en_GB", "en", "C"}, {"fr", "en_GB", "nl_NL"}},
      {{"de_AT", "de_CH", "de"}, {"de_AT", "de_CH", "nl_NL"}},
  };
  for (const auto& [names, expected] : cases) {
    EXPECT_EQ(spell_checking_languages(names), expected) << ::testing::PrintToString(names);
  }
}

}  // namespace
}  // namespace quorvel
