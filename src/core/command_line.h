#pragma once
// The program's own command line: the few options it defines, read before
// any display or session bus is touched, and the Dutch usage text.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class CommandLineAction {
  run,            // open the window (or hand the links to the running instance)
  print_version,  // --version
  print_help,     // -h, --help
  quit_running,   // --quit: end the instance that runs, if any
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::run;
  // For `run`: the program name first, then the links (see launch_operands).
  std::vector<std::string> operands;
};

// Reads the arguments (the program name first). Only options before "--"
// count; help wins over version, version over quit. Any other option is
// dropped, never an error: a launcher may pass options of its own, and a
// launch must still end with a window.
CommandLine parse_command_line(const std::vector<std::string>& args);

// "quorvel <version>\n", or "quorvel <version> (<build note>)\n" for a build
// that must say what it is (a test build).
std::string version_text(std::string_view version, std::string_view build_note = {});

// The short usage that --help prints (Dutch, ends with a line feed).
std::string usage_text();

}  // namespace quorvel
