/*
 * Performs one HTTPS GET into a byte vector bounded by max_bytes, on a fresh main context that the
 * calling thread makes its default while the call lasts. get() builds a libsoup session with an
 * optional CA file, then Transfer::run sends and spins that context until finished_ is set.
 * Control chains through callbacks: send, on_sent, then on_response, which either sends again for
 * a redirect or starts reading, and on_read loops through read_next until end of stream, the size
 * cap or an error. Every path ends in finish(). The connect, deadline and speed timers and the
 * caller's stop token only cancel the shared GCancellable, and the pending callback then finishes
 * with the first reason stop() recorded.
 */
#include "platform/gtk/https_client_gtk.h"

#include <libsoup/soup.h>

#include <optional>
#include <stop_token>

#include "core/diagnostics.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// Each read asks for at most 64 KiB.
constexpr gsize kReadChunk = 64 * 1024;

// A timer on `context` that calls `tick` every `interval` until destroyed.
class Timer {
 public:
  // The callback gets no destroy notify because `data` is borrowed; the owner must outlive the
  // Timer.
  Timer(GMainContext* context, std::chrono::milliseconds interval, gboolean (*tick)(gpointer),
        gpointer data)
      : source_(g_timeout_source_new(static_cast<guint>(interval.count()))) {
    g_source_set_callback(source_.get(), tick, data, nullptr);
    g_source_attach(source_.get(), context);
  }
  // Destroying the source detaches it from the context, so `tick` cannot fire after the Timer is
  // gone; the GUniquePtr then drops the last reference.
  ~Timer() { g_source_destroy(source_.get()); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  GUniquePtr<GSource> source_;
};

// One GET with its redirects, driven on a private main context until it ends.
class Transfer {
 public:
  // settings_ is a reference, so the settings passed must outlive the Transfer.
  Transfer(GMainContext* context, std::size_t max_bytes, const platform::HttpsSettings& settings)
      : context_(context), max_bytes_(max_bytes), settings_(settings) {}

  // The whole and speed timers and the stop callback are scoped to this call. The loop blocks on
  // the private context until a callback calls finish(), and a recorded failure wins over any body
  // read.
  Result<std::vector<std::uint8_t>> run(SoupSession* session, const std::string& url) {
    session_ = session;
    cancellable_ = GRef<GCancellable>::adopt(g_cancellable_new());
    started_ = window_start_ = Clock::now();
    const auto deadline = platform::transfer_deadline(settings_.limits, max_bytes_);
    Timer whole(context_, deadline, &Transfer::on_deadline, this);
    Timer speed(context_, std::chrono::seconds(1), &Transfer::on_speed_tick, this);
    // Requested from another thread: the cancellable is the one thing safe to
    // touch from there; the pending callback then ends the transfer here.
    std::stop_callback on_stop(
        settings_.stop, [cancellable = cancellable_] { g_cancellable_cancel(cancellable.get()); });
    // A synchronous refusal from send() returns before the loop runs.
    if (auto sent = send(url); !sent) return sent.error();
    while (!finished_) g_main_context_iteration(context_, TRUE);
    if (failure_) return make_error(*failure_);
    return std::move(body_);
  }

 private:
  Result<void> send(const std::string& url) {
    // Each hop, the first and every redirect, comes through here, so each one is held to https and
    // gets a fresh connect timer; emplace destroys the previous hop's timer.
    GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) return make_error("not a URL");
    if (g_strcmp0(g_uri_get_scheme(uri.get()), "https") != 0) return make_error("not https");
    message_ = GRef<SoupMessage>::adopt(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
    if (!message_) return make_error("not a URL");
    // With NO_REDIRECT, libsoup hands 3xx responses to on_response instead of following them.
    soup_message_add_flags(message_.get(), SOUP_MESSAGE_NO_REDIRECT);
    // Move-assigning a new ScopedSignal disconnects the handler on the previous hop's message.
    network_event_ =
        ScopedSignal(message_.get(), "network-event", &Transfer::on_network_event, this);
    connected_ = false;
    connect_timer_.emplace(context_, settings_.limits.connect_timeout,
                           &Transfer::on_connect_timeout, this);
    soup_session_send_async(session_, message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
                            &Transfer::on_sent, this);
    return {};
  }

  static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
    auto* self = static_cast<Transfer*>(data);
    // COMPLETE: connected, through any proxy, TLS handshake done.
    if (event == G_SOCKET_CLIENT_COMPLETE) self->mark_connected();
  }

  void mark_connected() {
    connected_ = true;
    connect_timer_.reset();
  }

  static gboolean on_connect_timeout(gpointer data) {
    auto* self = static_cast<Transfer*>(data);
    // Once connected, the timer firing does nothing; returning CONTINUE leaves its removal to
    // mark_connected or to the Transfer's end.
    if (!self->connected_) self->stop("connect timed out");
    return G_SOURCE_CONTINUE;  // the Timer owner removes it
  }

  static gboolean on_deadline(gpointer data) {
    // A repeat after the first firing is harmless, because stop() keeps the first reason.
    static_cast<Transfer*>(data)->stop("transfer deadline passed");
    return G_SOURCE_CONTINUE;
  }

  // Slower than the floor, on average over a whole window: the transfer ends.
  static gboolean on_speed_tick(gpointer data) {
    // Once a full window has passed, the average rate over it is compared to the floor and a new
    // window starts. With a 10 s window and a floor of 1000 B/s, 5000 bytes in 10 s gives 500 B/s,
    // which stops the transfer. A floor of 0 never stops it, since the rate cannot be negative.
    auto* self = static_cast<Transfer*>(data);
    const auto window = settings_window(self->settings_);
    const auto now = Clock::now();
    if (now - self->window_start_ >= window) {
      const auto seconds = std::chrono::duration<double>(now - self->window_start_).count();
      const double rate = static_cast<double>(self->received_ - self->window_bytes_) / seconds;
      if (rate < static_cast<double>(self->settings_.limits.low_speed_bytes)) {
        self->stop("transfer too slow");
      }
      self->window_start_ = now;
      self->window_bytes_ = self->received_;
    }
    return G_SOURCE_CONTINUE;
  }

  static std::chrono::seconds settings_window(const platform::HttpsSettings& settings) {
    // The window is clamped to at least one second, so the rate's divisor is never zero.
    return std::max(settings.limits.low_speed_time, std::chrono::seconds(1));
  }

  // Cancels what is pending; its callback then finishes the transfer.
  void stop(const char* reason) {
    // The first reason wins, so the cancelled callback reports for example "transfer too slow"
    // rather than the cancellation error.
    if (!failure_) failure_ = reason;
    g_cancellable_cancel(cancellable_.get());
  }

  void finish(std::optional<std::string> failure) {
    if (failure && !failure_) failure_ = std::move(failure);
    // Releasing the stream drops the body reader, and finished_ ends the loop in run().
    stream_ = nullptr;
    finished_ = true;
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Transfer*>(data);
    GErrorOut error;
    auto stream = GRef<GInputStream>::adopt(
        soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
    if (!stream) {
      // A cancellation lands here too; finish() keeps any reason stop() already set.
      self->finish(error.message_or("request failed"));
      return;
    }
    self->mark_connected();  // a reused connection reports no network events
    self->on_response(std::move(stream));
  }

  void on_response(GRef<GInputStream> stream) {
    const guint status = soup_message_get_status(message_.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
    // 304 is excluded, so it fails the 2xx check below rather than being followed.
    if (SOUP_STATUS_IS_REDIRECTION(status) && status != SOUP_STATUS_NOT_MODIFIED) {
      const char* location = soup_message_headers_get_one(headers, "Location");
      if (location == nullptr) return finish("redirect without a location");
      // With max_redirects 3, the fourth redirect makes redirects_ 4 and fails, so three are
      // followed.
      if (++redirects_ > settings_.limits.max_redirects) return finish("too many redirects");
      GUriPtr next(g_uri_parse_relative(soup_message_get_uri(message_.get()), location,
                                        G_URI_FLAGS_ENCODED, nullptr));
      if (!next) return finish("redirect to an invalid URL");
      GCharPtr next_text(g_uri_to_string(next.get()));
      // The redirect's own body is not read; its stream is closed before the next hop is sent.
      g_input_stream_close(stream.get(), nullptr, nullptr);
      // send() refuses anything but https: no downgrade on a redirect.
      if (auto sent = send(next_text.get()); !sent) return finish(sent.error().message);
      return;
    }
    if (status < 200 || status > 299) return finish("HTTP status " + std::to_string(status));
    const goffset announced = soup_message_headers_get_content_length(headers);
    // The announced length is only trusted when Content-Length frames an unencoded body; otherwise
    // the cap is enforced while reading.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_one(headers, "Content-Encoding") == nullptr &&
        static_cast<std::uint64_t>(announced) > max_bytes_) {
      return finish("response larger than allowed");
    }
    stream_ = std::move(stream);
    read_next();
  }

  void read_next() {
    g_input_stream_read_bytes_async(stream_.get(), kReadChunk, G_PRIORITY_DEFAULT,
                                    cancellable_.get(), &Transfer::on_read, this);
  }

  // A zero-length chunk is end of stream and finishes without a failure.
  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Transfer*>(data);
    GErrorOut error;
    GBytesPtr chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
    if (!chunk) return self->finish(error.message_or("read failed"));
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0) return self->finish(std::nullopt);
    // Written as a subtraction: body_ never exceeds max_bytes_, so this cannot underflow. With max
    // 100, a body of 90 and a 20-byte chunk, 20 > 10 fails.
    if (size > self->max_bytes_ - self->body_.size()) {
      return self->finish("response larger than allowed");
    }
    self->body_.insert(self->body_.end(), bytes, bytes + size);
    // received_ feeds the speed window's byte count.
    self->received_ += size;
    self->read_next();
  }

  GMainContext* context_;
  std::size_t max_bytes_;
  const platform::HttpsSettings& settings_;
  SoupSession* session_ = nullptr;
  GRef<GCancellable> cancellable_;
  GRef<SoupMessage> message_;
  ScopedSignal network_event_;
  GRef<GInputStream> stream_;
  std::optional<Timer> connect_timer_;
  bool connected_ = false;
  long redirects_ = 0;
  std::vector<std::uint8_t> body_;
  std::uint64_t received_ = 0;
  Clock::time_point started_, window_start_;
  std::uint64_t window_bytes_ = 0;
  std::optional<std::string> failure_;
  bool finished_ = false;
};

// Makes `context` the calling thread's default for as long as it lives, so
// that libsoup and GIO run their work on it.
class ThreadDefaultContext {
 public:
  // libsoup and GIO bind async callbacks to the thread-default context, so it is pushed before the
  // session exists.
  ThreadDefaultContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_.get());
  }
  ~ThreadDefaultContext() {
    // Let the session's last callbacks run before the context goes.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }
  GMainContext* get() const { return context_.get(); }

 private:
  GMainContextPtr context_;
};

}  // namespace

Result<std::vector<std::uint8_t>> SoupHttpsClient::get(const std::string& url,
                                                       std::size_t max_bytes,
                                                       const platform::HttpsSettings& settings) {
  // Declared first, the context is destroyed last, after the session and Transfer, and can drain
  // their final callbacks.
  ThreadDefaultContext context;
  // No I/O time-out of libsoup's own: the transfer's timers bound every phase.
  auto session = GRef<SoupSession>::adopt(soup_session_new_with_options(
      "timeout", 0u, "idle-timeout", 0u, "max-conns-per-host", 1, nullptr));
  if (!settings.user_agent.empty()) {
    soup_session_set_user_agent(session.get(), settings.user_agent.c_str());
  }
  // An empty path keeps the session's default TLS database; an unreadable file fails the call
  // before any request.
  if (!settings.ca_file.empty()) {
    GErrorOut error;
    auto database =
        GRef<GTlsDatabase>::adopt(g_tls_file_database_new(settings.ca_file.c_str(), error.out()));
    if (!database) {
      diagnostics::debug(
          "https", std::string("the CA file is unusable: ") + error.message_or("no database"));
      return make_error("CA file unusable");
    }
    soup_session_set_tls_database(session.get(), database.get());
  }
  auto result = Transfer(context.get(), max_bytes, settings).run(session.get(), url);
  // Aborting cancels anything still pending and closes connections before the session's reference
  // is dropped.
  soup_session_abort(session.get());
  return result;
}

}  // namespace quorvel::gtk
