// Whether this program updates itself: off in a build for a system package,
// whose files belong to the package manager. Its own tiny library, so a test
// build can link the same program both ways.
#include "app/update_service.h"

namespace quorvel::app {

bool self_update_enabled() { return QUORVEL_SELF_UPDATE_VALUE != 0; }

}  // namespace quorvel::app
