#pragma once
// The main window: a GtkApplicationWindow holding the WebKit web view, and
// the parts attached to its view, one concern each: the page bridge
// (page_bridge_gtk.h), the downloads (downloads_gtk.h), where the user's input
// goes (input_target_gtk.h), the boundary (navigation_policy_gtk.h), what
// happens when the page fails (page_recovery_gtk.h), the progress line
// (load_progress_gtk.h), keys to the page first (key_routing_gtk.h), window
// drags (window_drag_gtk.h), the page's script dialogs (script_dialogs_gtk.h),
// printing (print_gtk.h), the file chooser (file_chooser_gtk.h), the context
// menu (context_menu_gtk.h), find in page (find_bar_gtk.h) and pasted images
// (pasted_image_gtk.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/desktop.h"
#include "core/page_recovery.h"
#include "core/ports/main_window.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class BridgeEndpoint;
class WebViewDownloads;
class InputTarget;
class NavigationPolicy;
class PageRecovery;
class LoadProgress;
class KeyRouting;
class WindowDrag;
class FileChooser;
class ContextMenu;
class FindBar;
class ImagePaste;
class ScriptDialogs;
class PagePrinter;

struct WebWindowOptions {
  std::string bridge_script;  // the bridge script with the configuration filled in
  std::string first_uri;      // the local start page
  // How long a main-frame navigation of the service may wait for its response.
  std::chrono::milliseconds response_timeout = kResponseTimeout;
};

class WebWindow final : public platform::MainWindow {
 public:
  // Creates and shows the window. `context` is the shared web context with
  // the local scheme registered. The window lives until the process ends.
  static Result<std::unique_ptr<WebWindow>> create(GtkApplication* app, WebKitWebContext* context,
                                                   Desktop& desktop,
                                                   const WebWindowOptions& options);
  ~WebWindow() override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  void present() override;
  void hide() override;
  void request_close() override;
  Result<void> set_title(const std::string& title) override;
  void evaluate_script(const std::string& script) override;
  void load_uri(const std::string& uri) override;
  std::string current_uri() const override;
  bool shows_own_page() const override;
  void set_zoom(double factor) override;
  Result<void> print() override;

  // The view's downloads and script dialogs, for the program's quit and the
  // session.
  WebViewDownloads& downloads() const { return *downloads_; }
  ScriptDialogs& script_dialogs() const { return *dialogs_; }

  // The drag region's double-click and the window menu's zoom item.
  void toggle_maximize();

 private:
  explicit WebWindow(Desktop& desktop);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  Desktop& desktop_;
  GtkWindow* window_ = nullptr;    // owned by the GtkApplication
  WebKitWebView* view_ = nullptr;  // owned by the window
  GRef<WebKitUserContentManager> content_manager_;
  std::vector<ScopedSignal> signals_;
  // The view's parts; each disconnects its own signals when it goes.
  std::unique_ptr<BridgeEndpoint> bridge_;
  std::unique_ptr<WebViewDownloads> downloads_;
  std::unique_ptr<InputTarget> input_;
  std::unique_ptr<NavigationPolicy> navigation_;
  std::unique_ptr<PageRecovery> recovery_;
  std::unique_ptr<LoadProgress> progress_;
  std::unique_ptr<KeyRouting> keys_;
  std::unique_ptr<WindowDrag> drag_;
  std::unique_ptr<FileChooser> file_chooser_;
  std::unique_ptr<ContextMenu> context_menu_;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<ImagePaste> image_paste_;
  std::unique_ptr<ScriptDialogs> dialogs_;
  std::unique_ptr<PagePrinter> printer_;
};

}  // namespace quorvel::gtk
