#include "platform/gtk/downloads_gtk.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/navigation.h"
#include "platform/gtk/uri_request_gtk.h"

namespace quorvel::gtk {

namespace {

// WebKit writes a download into "<destination>.wkdownload" and renames it at
// the end; an existing file of that name would be moved aside to "…~",
// replacing whatever has that name.
constexpr std::string_view kWebKitPartialSuffix = ".wkdownload";

// One download's own state, owned by the download object.
struct DownloadState {
  PendingDownloads* pending;
  Desktop* desktop;
  std::string url;
  std::optional<Reservation> reservation;
  bool failed = false;
  std::vector<ScopedSignal> signals;
};

}  // namespace

WebViewDownloads::WebViewDownloads(WebKitWebContext* context, WebKitWebView* view, Desktop& desktop)
    : view_(view),
      desktop_(desktop),
      started_(context, "download-started", &WebViewDownloads::on_started, this) {}

void WebViewDownloads::saw_data_navigation(std::string uri, bool user_gesture) {
  last_data_uri_ = std::move(uri);
  last_data_gesture_ = user_gesture;
}

void WebViewDownloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<WebViewDownloads*>(data);
  if (webkit_download_get_web_view(download) != self->view_) return;
  // Only our own pages save files: never a frame of another site on its own.
  const std::string url = request_uri(webkit_download_get_request(download));
  const bool data_gesture = url == self->last_data_uri_ && self->last_data_gesture_;
  if (!download_admitted(self->desktop_.state.service_url, url,
                         request_referrer(webkit_download_get_request(download)), data_gesture)) {
    webkit_download_cancel(download);
    return;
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
          webkit_download_cancel(item);
          return TRUE;
        }
        auto reservation =
            download_requested(*owner->pending, folder.value(), owner->url,
                               suggested != nullptr ? suggested : "", kWebKitPartialSuffix);
        if (!reservation) {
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
        std::optional<std::string> path;
        const char* destination = webkit_download_get_destination(item);
        if (!owner->failed && destination != nullptr) {
          // Older WebKit reports a file URI here, newer a path.
          GCharPtr local(g_str_has_prefix(destination, "file://")
                             ? g_filename_from_uri(destination, nullptr, nullptr)
                             : g_strdup(destination));
          if (local) path = std::string(local.get());
        }
        download_finished(*owner->desktop, *owner->pending, owner->url, path, !owner->failed,
                          owner->reservation);
      },
      state);
}

}  // namespace quorvel::gtk
