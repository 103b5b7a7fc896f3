#include "platform/gtk/service_probe_gtk.h"

#include <gio/gio.h>

#include <stop_token>

#include "core/diagnostics.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

bool GioServiceProbe::reachable(const std::string& scheme, const std::string& host,
                                std::uint16_t port, std::chrono::milliseconds per_address_timeout,
                                std::stop_token stop) {
  auto client = GRef<GSocketClient>::adopt(g_socket_client_new());
  // GSocket time-outs are whole seconds; each connect attempt (and each step
  // of a proxy handshake) gets its own.
  const auto seconds = (per_address_timeout.count() + 999) / 1000;
  g_socket_client_set_timeout(client.get(), static_cast<guint>(seconds > 0 ? seconds : 1));
  g_socket_client_set_enable_proxy(client.get(), TRUE);
  // The URL decides which proxy applies; without one GIO connects directly,
  // trying the resolver's addresses in order. No TLS: a connection is enough.
  const bool ipv6 = host.find(':') != std::string::npos;
  const std::string uri =
      scheme + "://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
  // Requested from another thread (the shell quitting): the cancellable ends
  // the connect at once.
  auto cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  std::stop_callback on_stop(stop, [cancellable] { g_cancellable_cancel(cancellable.get()); });
  GErrorOut error;
  auto connection = GRef<GSocketConnection>::adopt(g_socket_client_connect_to_uri(
      client.get(), uri.c_str(), port, cancellable.get(), error.out()));
  if (!connection) {
    diagnostics::debug("reload", std::string("the service is not reachable: ") +
                                     error.message_or("no connection"));
    return false;
  }
  g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
  return true;
}

}  // namespace quorvel::gtk
