// The desktop commands' argument checks, as a page could call them: no
// crash on any JSON; a refused call has done nothing (no title, no print,
// no notification, no badge).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/desktop_commands.h"
#include "fakes.h"
#include "fuzz_check.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kCommands[] = {kCommandNotify, kCommandPrint, kCommandSetBadge,
                                                   kCommandSetTitle, "desktop_other"};
  const std::string_view command = kCommands[data[0] % std::size(kCommands)];
  const auto args = nlohmann::json::parse(data + 1, data + size, nullptr, false);
  if (args.is_discarded()) return 0;

  testing::DesktopHarness h;
  auto result = run_desktop_command(h.desktop, command, args);
  if (!result) {
    FUZZ_CHECK(h.window.events.empty());
    FUZZ_CHECK(h.notifier.shown().empty());
    FUZZ_CHECK(h.badge.counts.empty());
  } else {
    FUZZ_CHECK(result->is_null());
  }
  return 0;
}
