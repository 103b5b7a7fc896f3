// Service paths and deep links: no crash; an accepted path is a fixed point
// of the check and keeps its rules (1..2000 bytes, "/" but not "//", no
// backslash, no control character); a deep link only ever opens a checked
// path under /dashboard.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/deep_links.h"
#include "core/service_config.h"
#include "fuzz_check.h"

using namespace quorvel;

namespace {

void check_service_path(const std::string& path) {
  FUZZ_CHECK(!path.empty() && path.size() <= 2000);
  FUZZ_CHECK(path[0] == '/' && (path.size() == 1 || path[1] != '/'));
  for (unsigned char c : path) FUZZ_CHECK(c != '\\' && c >= 0x20 && c != 0x7f);
  FUZZ_CHECK(checked_app_path(path) == path);
}

bool under_dashboard(const std::string& path) {
  return path == "/dashboard" || path.starts_with("/dashboard/") || path.starts_with("/dashboard?");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto path = checked_app_path(input)) check_service_path(*path);

  for (const std::string prefix : {"", "quorvel://", "quorvel-dev://dashboard/"}) {
    if (auto path = deep_link_path(prefix + std::string(input))) {
      check_service_path(*path);
      FUZZ_CHECK(under_dashboard(*path));
    }
  }

  // Launch URLs, one a line: the start path is always a checked path.
  std::vector<std::string> urls;
  std::size_t start = 0;
  while (start <= input.size() && urls.size() < 16) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    urls.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const std::string chosen = start_path(urls);
  check_service_path(chosen);
  FUZZ_CHECK(under_dashboard(chosen));
  return 0;
}
