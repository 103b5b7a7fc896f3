#include "platform/gtk/downloads_gtk.h"

#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "platform/gtk/uri_request_gtk.h"

namespace quorvel::gtk {

namespace {

// WebKit writes a download into "<destination>.wkdownload" and renames it at
// the end; an existing file of that name would be moved aside to "…~",
// replacing whatever has that name.
constexpr std::string_view kWebKitPartialSuffix = ".wkdownload";
// How many recent data: and blob: navigations are remembered for their
// download.
constexpr std::size_t kRememberedNavigations = 16;

// One download's own state, owned by the download object.
struct DownloadState {
  PendingDownloads* pending;
  Desktop* desktop;
  std::string url;
  std::optional<Reservation> reservation;
  bool failed = false;
  std::vector<ScopedSignal> signals;
};

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  GCharPtr owned(disposition);
  return g_ascii_strcasecmp(owned.get(), "attachment") == 0;
}

// Whether all the data the response announced has arrived. WebKit reports a
// transfer that the server broke off as finished when the connection merely
// closed; the announced length says otherwise.
bool arrived_whole(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  SoupMessageHeaders* headers =
      response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (headers == nullptr) return true;  // data: and blob: have no transfer
  if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return true;
  // The length counts the encoded bytes, the download the decoded ones.
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  if (coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0) return true;
  const goffset announced = soup_message_headers_get_content_length(headers);
  return static_cast<guint64>(announced) == webkit_download_get_received_data_length(download);
}

// The local path WebKit reports for a finished download (older WebKit
// reports a file URI, newer a path).
std::optional<std::string> final_path(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  if (destination == nullptr) return std::nullopt;
  GCharPtr local(g_str_has_prefix(destination, "file://")
                     ? g_filename_from_uri(destination, nullptr, nullptr)
                     : g_strdup(destination));
  if (!local) return std::nullopt;
  return std::string(local.get());
}

// Removes what WebKit wrote under the final name of a download that did not
// arrive whole: a regular file of exactly the bytes that came.
void remove_cut_off(const std::string& path, guint64 received) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (static_cast<guint64>(st.st_size) != received) return;
  ::unlink(path.c_str());
}

}  // namespace

WebViewDownloads::WebViewDownloads(WebKitWebContext* context, WebKitWebView* view, Desktop& desktop)
    : view_(view),
      desktop_(desktop),
      started_(context, "download-started", &WebViewDownloads::on_started, this) {}

void WebViewDownloads::saw_navigation(std::string uri, bool own_input) {
  seen_.push_back({std::move(uri), own_input});
  if (seen_.size() > kRememberedNavigations) seen_.pop_front();
}

bool WebViewDownloads::take_own_input(const std::string& uri) {
  for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
    if (it->uri != uri) continue;
    const bool own = it->own_input;
    seen_.erase(std::next(it).base());
    return own;
  }
  return false;
}

bool WebViewDownloads::refuse_frame_download(WebKitResponsePolicyDecision* decision) {
  // A frame's load becomes a download when the answer is an attachment or a
  // type the view does not show. Who asked for the load (the frame itself,
  // the page around it, or a frame of another site around that) is not told,
  // and a Referer is the asking page's to leave out: no frame saves a file.
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(decision) &&
      !is_attachment(response)) {
    return false;
  }
  diagnostics::debug("download", "a frame's download refused");
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

void WebViewDownloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<WebViewDownloads*>(data);
  if (webkit_download_get_web_view(download) != self->view_) return;
  const std::string url = request_uri(webkit_download_get_request(download));
  const std::string referrer = request_referrer(webkit_download_get_request(download));
  const bool own_input = self->take_own_input(url);
  if (!download_allowed(self->desktop_.state.service_url, {url, referrer, own_input})) {
    diagnostics::debug("download", "a download not started by one of our documents refused");
    webkit_download_cancel(download);
    return;
  }
  if (self->activity_) {
    // Its end is told once, by "finished" (which also follows a failure).
    using Hook = CallbackBox<std::function<void(bool)>>;
    self->activity_(true);
    g_signal_connect_data(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer hook) {
                            Hook::get(hook)(false);
                          }),
                          Hook::make(self->activity_), Hook::destroy_closure, GConnectFlags(0));
  }
  using Box = CallbackBox<DownloadState>;
  gpointer boxed =
      Box::make(DownloadState{&self->pending_, &self->desktop_, url, std::nullopt, false, {}});
  DownloadState* state = &Box::get(boxed);
  g_object_set_data_full(G_OBJECT(download), "quorvel-download", boxed, Box::destroy);

  state->signals.emplace_back(
      download, "decide-destination",
      +[](WebKitDownload* item, gchar* suggested, gpointer box) -> gboolean {
        auto* owner = static_cast<DownloadState*>(box);
        const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        const char* home = g_get_home_dir();
        GCharPtr cwd(g_get_current_dir());
        auto folder = download_folder(
            special != nullptr ? std::optional<std::string>(special) : std::nullopt,
            home != nullptr ? std::optional<std::string>(home) : std::nullopt, cwd.get());
        if (!folder) {
          diagnostics::debug("download", "no usable download folder: " + folder.error().message);
          webkit_download_cancel(item);
          return TRUE;
        }
        auto reservation =
            download_requested(*owner->pending, folder.value(), owner->url,
                               suggested != nullptr ? suggested : "", kWebKitPartialSuffix);
        if (!reservation) {
          diagnostics::debug("download", "no name could be reserved in the download folder");
          webkit_download_cancel(item);
          return TRUE;
        }
        owner->reservation = reservation.value();
        // The reserved file is ours and empty: WebKit may write into it.
        webkit_download_set_allow_overwrite(item, TRUE);
        webkit_download_set_destination(item, reservation->path.c_str());
        return TRUE;
      },
      state);
  state->signals.emplace_back(
      download, "failed",
      +[](WebKitDownload*, GError*, gpointer box) {
        static_cast<DownloadState*>(box)->failed = true;
      },
      state);
  state->signals.emplace_back(
      download, "finished",
      +[](WebKitDownload* item, gpointer box) {
        auto* owner = static_cast<DownloadState*>(box);
        std::optional<std::string> path = owner->failed ? std::nullopt : final_path(item);
        bool success = !owner->failed;
        if (success && !arrived_whole(item)) {
          diagnostics::debug("download", "a transfer broken off before its end dropped");
          if (path) remove_cut_off(*path, webkit_download_get_received_data_length(item));
          success = false;
          path.reset();
        }
        download_finished(*owner->desktop, *owner->pending, owner->url, path, success,
                          owner->reservation);
      },
      state);
}

}  // namespace quorvel::gtk
