#pragma once
// Serves the shell's own local pages (GResource) through the qvapp scheme,
// each with its media type and content security policy.

#include <webkit2/webkit2.h>

#include <string>

namespace quorvel::gtk {

// Registers the scheme on `context`; `service_origin` goes into the CSP.
// Call once, before the first web view loads anything.
void register_asset_scheme(WebKitWebContext* context, std::string service_origin);

}  // namespace quorvel::gtk
