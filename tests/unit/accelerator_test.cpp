/*
 * A table test for parse_accelerator. Each string maps to the expected accelerator or to no value,
 * covering the layout's shortcuts, accepted alternative spellings and rejected inputs.
 */
#include "core/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// Builds the accelerator with the cross-platform primary modifier. The key is passed in lower case
// because the parser yields lower case, as "CmdOrCtrl+T" giving 't' shows.
Accelerator primary(char key, bool shift = false) {
  Accelerator a;
  a.command_or_control = true;
  a.shift = shift;
  a.key = key;
  return a;
}

TEST(ParseAccelerator, Table) {
  Accelerator ctrl_alt_x;
  ctrl_alt_x.control = true;
  ctrl_alt_x.alt = true;
  ctrl_alt_x.key = 'x';
  Accelerator plain_f;
  plain_f.key = 'f';

  struct Case {
    std::string text;
    std::optional<Accelerator> parsed;
  };
  // The cases set out the parser's rules. Modifier names are case-sensitive, but the key letter is
  // lowered. Modifiers may come in any order. The key must be one allowed character, and '.' is
  // refused while ',' is accepted. Spaces, named keys such as F11 or Space, and a bare modifier
  // give no value.
  const Case cases[] = {
      // Every shortcut of the layout.
      {"CmdOrCtrl+T", primary('t')},
      {"CmdOrCtrl+Shift+W", primary('w', true)},
      {"CmdOrCtrl+,", primary(',')},
      {"CmdOrCtrl+0", primary('0')},
      {"CmdOrCtrl+9", primary('9')},
      {"CmdOrCtrl+=", primary('=')},
      {"CmdOrCtrl+-", primary('-')},
      {"CmdOrCtrl+/", primary('/')},
      {"CmdOrCtrl+Shift+]", primary(']', true)},
      {"CmdOrCtrl+Shift+[", primary('[', true)},
      // Other spellings.
      {"CommandOrControl+t", primary('t')},
      {"Ctrl+Alt+X", ctrl_alt_x},
      {"Control+Alt+x", ctrl_alt_x},
      {"Shift+CmdOrCtrl+W", primary('w', true)},
      {"F", plain_f},
      // No shortcut.
      {"", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"CmdOrCtrl++", std::nullopt},
      {"+", std::nullopt},
      {"+T", std::nullopt},
      {"CmdOrCtrl+F11", std::nullopt},
      {"CmdOrCtrl+Space", std::nullopt},
      {"CmdOrCtrl+.", std::nullopt},
      {"Cmd+T", std::nullopt},
      {"cmdorctrl+T", std::nullopt},
      {"CmdOrCtrl+Shift", std::nullopt},
      {"CmdOrCtrl +T", std::nullopt},
      {"CmdOrCtrl+é", std::nullopt},
  };
  for (const auto& c : cases) {
    // The input text is streamed into the failure message so that the failing row can be
    // identified.
    EXPECT_EQ(parse_accelerator(c.text), c.parsed) << c.text;
  }
}

}  // namespace
}  // namespace quorvel
