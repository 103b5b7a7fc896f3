#pragma once
// Test builds only: the end-to-end tests read and drive the main window's page
// over the session bus, the way a developer console would. Never part of a
// release build (any program on the user's bus could run scripts in the page).

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace quorvel::app {

// Exports nl.quorvel.desktop.PageProbe at /nl/quorvel/desktop/PageProbe on the
// application's bus connection:
//   Evaluate(s body) -> (s json)
// runs `body` as the body of an async function in the main frame's page world
// (so `await` works and a returned promise is waited for) and answers with the
// result as JSON text ("null" for undefined); a thrown error becomes a D-Bus
// error carrying its message. The probe unregisters itself when destroyed.
class PageProbe {
 public:
  // Nothing when the application has no bus connection.
  static std::unique_ptr<PageProbe> install(GApplication* app, WebKitWebView* view);
  ~PageProbe();
  PageProbe(const PageProbe&) = delete;
  PageProbe& operator=(const PageProbe&) = delete;

 private:
  PageProbe() = default;
  GDBusConnection* connection_ = nullptr;  // owned by the application
  guint registration_ = 0;
};

}  // namespace quorvel::app
