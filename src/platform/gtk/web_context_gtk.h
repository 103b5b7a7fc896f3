#pragma once
// The one web context of the shell's views: WebKit's data, cache and the
// service's cookies kept under the application id in folders only the user
// can open, the web process sandboxed, a browser's cache, the user's
// languages, and the local pages' scheme.

#include <webkit2/webkit2.h>

#include <vector>

#include "core/own_folders.h"
#include "core/url/url.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

// The program's own folders under the user's data, cache and config folders
// (XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME or their defaults), for
// prepare_own_folders before the context exists: the engine's sandbox aborts
// the program when one of them is unusable.
std::vector<OwnFolder> own_folders();

// Makes the context; call before the first web view exists.
GRef<WebKitWebContext> make_web_context(const url::Url& service_url);

}  // namespace quorvel::gtk
