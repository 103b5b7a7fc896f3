#include "core/accelerator.h"

#include <vector>

namespace quorvel {

namespace {

// The keys a layout may name: letters (case folded), digits and the
// punctuation that the menus use.
std::optional<char> key_of(std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  const char c = text[0];
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
  if (std::string_view(",=-/[]").find(c) != std::string_view::npos) return c;
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Split on every "+": the key is the last part, so "CmdOrCtrl++" leaves an
  // empty key and is refused rather than guessed at.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view modifier = parts[i];
    if (modifier == "CmdOrCtrl" || modifier == "CommandOrControl") {
      accelerator.command_or_control = true;
    } else if (modifier == "Ctrl" || modifier == "Control") {
      accelerator.control = true;
    } else if (modifier == "Shift") {
      accelerator.shift = true;
    } else if (modifier == "Alt") {
      accelerator.alt = true;
    } else {
      return std::nullopt;
    }
  }
  const auto key = key_of(parts.back());
  if (!key) return std::nullopt;
  accelerator.key = *key;
  return accelerator;
}

}  // namespace quorvel
