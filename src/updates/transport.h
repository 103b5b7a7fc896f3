#pragma once
// The updater's transport settings: the bounds of the platform's HTTPS client
// (https only, also on redirects; connect time-out, speed floor, size caps and
// an overall deadline per transfer).

#include "core/ports/https_client.h"

namespace quorvel::updates {

using TransportLimits = platform::HttpsLimits;
using TransportSettings = platform::HttpsSettings;

}  // namespace quorvel::updates
