#pragma once
// The page bridge: how the pages of a web view reach native code. The relay
// script runs in a script world of its own, which pages and frames can
// neither see nor call; only it can post to the reply-capable message
// handler. The page's own world gets the request shim (page runtime and
// bridge script). A request is a JSON text; each one is answered once, with
// a JSON text or an error message.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/desktop.h"
#include "core/desktop_commands.h"
#include "core/result.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

// The isolated world of the relay and the name of its message handler.
inline constexpr const char* kBridgeWorld = "quorvel-bridge";
inline constexpr const char* kBridgeHandler = "quorvel";

// Injects `source` into the top frame (or `frames`) at document start, in
// `world` (nullptr: the page's own world). Scripts run in the order they were
// added.
void add_page_script(WebKitUserContentManager* manager, std::string_view source,
                     const char* world = nullptr,
                     WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);

// The shell's page scripts, in their order: the relay in the bridge world,
// then the page runtime and `bridge_script` (the bridge script with its
// configuration filled in) in the page's world.
void add_page_runtime(WebKitUserContentManager* manager, std::string_view bridge_script);

// The pending answer to one bridge request. It may be kept to answer later;
// one dropped unanswered leaves the page's call to WebKit.
class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
  // Resolves the page's call with `json_text`, the result as JSON.
  void resolve(const std::string& json_text);
  // Rejects the page's call with `message`.
  void reject(const std::string& message);

 private:
  GOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  GRef<JSCContext> context_;
};

// The native end of the bridge: registers the handler in the bridge world of
// `manager` and hands every request to `on_request`, until destroyed. A
// request that is no string is refused before it gets there.
class BridgeEndpoint {
 public:
  using RequestHandler = std::function<void(const std::string& request, BridgeReply reply)>;

  static Result<std::unique_ptr<BridgeEndpoint>> open(WebKitUserContentManager* manager,
                                                      RequestHandler on_request);

 private:
  explicit BridgeEndpoint(RequestHandler on_request) : on_request_(std::move(on_request)) {}
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  RequestHandler on_request_;
  ScopedSignal message_received_;
};

// The window moves a page's drag region asks for, carried out by the window.
using PageWindowCommands = WindowMoves;

// Answers one page command of the main window through the core's command
// table (answer_bridge_request) for `page_uri`, what the view really shows,
// and carries the result or the refusal back to the page.
void answer_page_command(const std::string& request, const std::string& page_uri, Desktop& desktop,
                         const PageWindowCommands& window, BridgeReply reply);

}  // namespace quorvel::gtk
