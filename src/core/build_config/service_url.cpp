/*
 * Returns the text the build supplies as QUORVEL_SERVICE_URL_TEXT.
 */
#include "core/build_config.h"
#include "quorvel/service_url_value.h"

namespace quorvel {

std::string_view compiled_service_url_text() { return QUORVEL_SERVICE_URL_TEXT; }

}  // namespace quorvel
