/*
 * Exports one D-Bus method, Evaluate, that hands its string argument to the web view as the body
 * of an async JavaScript function and answers later with the result as JSON. install parses the
 * interface XML and registers the object with the web view as the user data. It keeps the
 * registration id and connection so that the destructor can unregister the object. on_method_call
 * passes the pending invocation on as the callback data, and on_evaluated completes it.
 */
#include "app/test_build/page_probe.h"

#include "platform/gtk/glib_ptr.h"

namespace quorvel::app {

namespace {

constexpr const char* kObjectPath = "/nl/quorvel/desktop/PageProbe";
constexpr const char* kInterfaceXml =
    "<node><interface name='nl.quorvel.desktop.PageProbe'>"
    "<method name='Evaluate'><arg type='s' name='body' direction='in'/>"
    "<arg type='s' name='json' direction='out'/></method>"
    "</interface></node>";

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  // The invocation's reference is handed back with exactly one return call.
  auto* invocation = static_cast<GDBusMethodInvocation*>(data);
  gtk::GErrorOut error;
  auto value = gtk::GRef<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, error.out()));
  // A failed or thrown evaluation answers with the GError's message, or a fixed text when WebKit
  // gave no GError.
  if (!value) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  error ? error->message : "evaluation failed");
    return;
  }
  // If no JSON text comes back, the reply is the string "null".
  gtk::GCharPtr json(jsc_value_to_json(value.get(), 0));
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(s)", json ? json.get() : "null"));
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  if (g_strcmp0(method, "Evaluate") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
    return;
  }
  const gchar* body = nullptr;
  // "&s" points into `parameters` without copying the string.
  g_variant_get(parameters, "(&s)", &body);
  // A length of -1 means `body` is NUL-terminated; the function is called with no arguments, world
  // name, source URI or cancellable.
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_evaluated, invocation);
}

// Only method calls are handled; the interface declares no properties.
const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

std::unique_ptr<PageProbe> PageProbe::install(GApplication* app, WebKitWebView* view) {
  GDBusConnection* connection = g_application_get_dbus_connection(app);
  if (connection == nullptr) return nullptr;
  gtk::GErrorOut error;
  GDBusNodeInfo* raw_info = g_dbus_node_info_new_for_xml(kInterfaceXml, error.out());
  const gtk::GOwned<GDBusNodeInfo, g_dbus_node_info_unref> info(raw_info);
  // Bad XML gives no probe; `info` is released when install returns, whether or not registration
  // succeeds.
  if (!info) return nullptr;
  std::unique_ptr<PageProbe> probe(new PageProbe());
  probe->registration_ = g_dbus_connection_register_object(
      connection, kObjectPath, info->interfaces[0], &kVTable, view, nullptr, nullptr);
  // An id of 0 means registration failed; the probe is then destroyed with registration_ still 0,
  // so its destructor unregisters nothing.
  if (probe->registration_ == 0) return nullptr;
  probe->connection_ = connection;
  return probe;
}

PageProbe::~PageProbe() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

}  // namespace quorvel::app
