/*
 * Installs the shell's page scripts into a web view's content manager and runs the native end of
 * the page bridge. add_page_runtime adds the relay to the isolated bridge world ahead of the
 * runtime and bridge script in the page's world. BridgeEndpoint::open registers the reply-capable
 * handler in that world, and on_message wraps each incoming WebKit reply in a BridgeReply before
 * handing string requests on. answer_page_command routes a request through the core's command
 * table and settles the reply once.
 */
#include "platform/gtk/page_bridge_gtk.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "core/desktop_commands.h"
#include "core/diagnostics.h"
#include "core/embedded.h"

namespace quorvel::gtk {

void add_page_script(WebKitUserContentManager* manager, std::string_view source, const char* world,
                     WebKitUserContentInjectedFrames frames) {
  // A string_view need not end in a null byte, and WebKit takes a C string, so the source is
  // copied first.
  const std::string text(source);
  // The two trailing nullptrs are WebKit's allow and block lists, so the script is injected into
  // every page. Once the manager has added the script, this local reference is dropped at the end
  // of scope.
  GOwned<WebKitUserScript, webkit_user_script_unref> script(
      world == nullptr
          ? webkit_user_script_new(text.c_str(), frames,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), frames,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

void add_page_runtime(WebKitUserContentManager* manager, std::string_view bridge_script) {
  // The relay is added first, so it runs at document start before the page-world scripts.
  add_page_script(manager, embedded::page_runtime_relay(), kBridgeWorld);
  add_page_script(manager, embedded::page_runtime_main());
  add_page_script(manager, bridge_script);
}

// Both the reply and the context are retained, so the answer can outlive the signal handler and be
// given later.
BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(GRef<JSCContext>::retain(context)) {}

void BridgeReply::resolve(const std::string& json_text) {
  // The result reaches the page as a JavaScript string holding JSON text, not as a parsed object.
  auto value = GRef<JSCValue>::adopt(jsc_value_new_string(context_.get(), json_text.c_str()));
  webkit_script_message_reply_return_value(reply_.get(), value.get());
}

void BridgeReply::reject(const std::string& message) {
  webkit_script_message_reply_return_error_message(reply_.get(), message.c_str());
}

Result<std::unique_ptr<BridgeEndpoint>> BridgeEndpoint::open(WebKitUserContentManager* manager,
                                                             RequestHandler on_request) {
  // WebKit returns false if this handler name is already registered for that world; no endpoint is
  // made then.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          manager, kBridgeHandler, kBridgeWorld)) {
    return make_error("the command bridge could not be registered");
  }
  std::unique_ptr<BridgeEndpoint> endpoint(new BridgeEndpoint(std::move(on_request)));
  // The detailed signal name means only this handler's messages reach on_message.
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  // The connection lives in the endpoint and ends with it. The heap address passed here stays the
  // same when the unique_ptr moves into the Result.
  endpoint->message_received_ =
      ScopedSignal(manager, signal.c_str(), &BridgeEndpoint::on_message, endpoint.get());
  return endpoint;
}

gboolean BridgeEndpoint::on_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<BridgeEndpoint*>(data);
  // The answer is built before any check, so every path can settle the page's call.
  BridgeReply answer(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    diagnostics::debug("bridge", "request refused: not a string");
    answer.reject("invalid bridge request");
    // TRUE tells WebKit the message is taken and its reply is, or will be, given here.
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  self->on_request_(text.get(), std::move(answer));
  return TRUE;
}

void answer_page_command(const std::string& request, const std::string& page_uri, Desktop& desktop,
                         const PageWindowCommands& window, BridgeReply reply) {
  // The relay runs in the top frame only, and page_uri is what the view
  // really shows: the core decides on that, not on anything the page says.
  auto result = answer_bridge_request(desktop, window, request, page_uri);
  if (!result) {
    reply.reject(result.error().message);
    return;
  }
  // The JSON is dumped compactly, and any invalid UTF-8 is replaced rather than throwing.
  reply.resolve(result.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quorvel::gtk
