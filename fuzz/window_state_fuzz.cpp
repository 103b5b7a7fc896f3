// The window-state format: no crash; an accepted state serialises to text
// that reads back as the same state; fitting it to the screens gives a
// window at least as large as its minimum.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/window_state.h"
#include "fuzz_check.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto state = parse_window_state(input);
  if (!state) return 0;
  FUZZ_CHECK(parse_window_state(serialize_window_state(*state)) == state);

  const ScreenRect screens[] = {{0, 0, 1920, 1050}, {1920, -200, 1280, 1024}};
  for (std::size_t n = 0; n <= 2; ++n) {
    const WindowState fitted = sanitize_window_state(*state, std::span(screens, n));
    FUZZ_CHECK(fitted.width >= kMinWindowWidth && fitted.height >= kMinWindowHeight);
    FUZZ_CHECK(fitted.x.has_value() == fitted.y.has_value());
    if (n == 0) FUZZ_CHECK(!fitted.x);
  }
  return 0;
}
