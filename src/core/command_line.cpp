/*
 * Reads the program's options and the Dutch usage and version texts.
 */
#include "core/command_line.h"

#include "core/deep_links.h"

namespace quorvel {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  bool help = false;
  bool version = false;
  bool quit = false;
  // Index 0 is the program name. Flags are only recorded while scanning and are ranked afterwards,
  // so {"quorvel","--quit","--version"} gives print_version.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Past "--" an argument such as "--help" is a link operand, not an option.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") help = true;
    if (arg == "--version") version = true;
    if (arg == "--quit") quit = true;
  }
  CommandLine line;
  if (help) {
    line.action = CommandLineAction::print_help;
  } else if (version) {
    line.action = CommandLineAction::print_version;
  } else if (quit) {
    line.action = CommandLineAction::quit_running;
  } else {
    // Operands are collected only for run; the other actions ignore any links given.
    line.operands = launch_operands(args);
  }
  return line;
}

std::string version_text(std::string_view version, std::string_view build_note) {
  std::string text = "quorvel " + std::string(version);
  // For example version "1.2" with note "test" gives "quorvel 1.2 (test)\n"; an empty note drops
  // the parentheses.
  if (!build_note.empty()) text += " (" + std::string(build_note) + ")";
  return text + "\n";
}

std::string usage_text() {
  return "Gebruik: quorvel [OPTIE] [quorvel://dashboard/<pad>]\n"
         "\n"
         "Opent Quorvel in een eigen venster. Met een koppeling\n"
         "quorvel://dashboard/<pad> opent het venster op die pagina. Draait\n"
         "Quorvel al, dan komt dat venster naar voren en krijgt het de koppeling.\n"
         "\n"
         "Opties:\n"
         "  -h, --help   deze uitleg tonen\n"
         "  --version    de versie tonen\n"
         "  --quit       het Quorvel dat al draait stoppen\n";
}

}  // namespace quorvel
