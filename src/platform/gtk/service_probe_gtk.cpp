#include "platform/gtk/service_probe_gtk.h"

#include <gio/gio.h>

#include <stop_token>
#include <string_view>

#include "core/diagnostics.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

bool GioServiceProbe::reachable(const std::string& scheme, const std::string& host,
                                std::uint16_t port, std::chrono::milliseconds per_address_timeout,
                                std::stop_token stop) {
  auto client = GRef<GSocketClient>::adopt(g_socket_client_new());
  // GSocket time-outs are whole seconds; each connect attempt (and each step
  // of a proxy handshake, the TLS handshake and the wait for the answer) gets
  // its own.
  const auto seconds = (per_address_timeout.count() + 999) / 1000;
  g_socket_client_set_timeout(client.get(), static_cast<guint>(seconds > 0 ? seconds : 1));
  g_socket_client_set_enable_proxy(client.get(), TRUE);
  g_socket_client_set_tls(client.get(), scheme == "https" ? TRUE : FALSE);
  // The URL decides which proxy applies; without one GIO connects directly,
  // trying the resolver's addresses in order.
  const bool ipv6 = host.find(':') != std::string::npos;
  const std::string authority = (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  const std::string uri = scheme + "://" + authority + "/";
  // Requested from another thread (the shell quitting): the cancellable ends
  // the connect or the wait at once.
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
  // A service that accepts and never answers is not reachable: it must
  // answer a request, with any status, as the local page's probe asks.
  const std::string request = "HEAD /favicon.ico HTTP/1.1\r\nHost: " + authority +
                              "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n";
  GIOStream* stream = G_IO_STREAM(connection.get());
  bool answered = false;
  if (g_output_stream_write_all(g_io_stream_get_output_stream(stream), request.data(),
                                request.size(), nullptr, cancellable.get(), nullptr)) {
    char status_line[5] = {};
    gsize got = 0;
    answered = g_input_stream_read_all(g_io_stream_get_input_stream(stream), status_line,
                                       sizeof status_line, &got, cancellable.get(), nullptr) &&
               got == sizeof status_line && std::string_view(status_line, got) == "HTTP/";
  }
  g_io_stream_close(stream, nullptr, nullptr);
  if (!answered) diagnostics::debug("reload", "the service took the connection but did not answer");
  return answered;
}

}  // namespace quorvel::gtk
