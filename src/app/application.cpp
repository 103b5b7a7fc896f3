#include "app/application.h"

#include <cstdio>
#include <string>

#include "core/build_config.h"
#include "core/service_config.h"

namespace quorvel::app {

int run(int /*argc*/, char** /*argv*/) {
  auto service_url = resolve_service_url(compiled_service_url_text());
  if (!service_url) {
    std::fprintf(stderr, "%s\n", service_url.error().message.c_str());
    return 101;
  }
  return 0;
}

}  // namespace quorvel::app
