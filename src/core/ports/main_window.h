#pragma once
#include <string>

#include "core/result.h"

namespace quorvel::platform {

// The main window (label "main") and its web view. Every method is called on
// the main thread; operations are requests the window carries out at once or
// posts to the web view, none waits for the page.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Unminimise, show, focus; each step's failure is ignored.
  virtual void present() = 0;
  virtual void hide() = 0;
  // A close request exactly like the close button (which hides the window).
  virtual void request_close() = 0;
  virtual Result<void> set_title(const std::string& title) = 0;
  // Fire-and-forget evaluation in the current main-frame document.
  virtual void evaluate_script(const std::string& script) = 0;
  virtual void load_uri(const std::string& uri) = 0;
  // The URL the web view shows now ("" when none).
  virtual std::string current_uri() const = 0;
  // Whether the main frame shows a document of the service or the local
  // origin (a blob: of theirs included; about: and data: documents never
  // count). Only such a document is given the shell's events and paths.
  virtual bool shows_own_page() const = 0;
  virtual void set_zoom(double factor) = 0;
  // Opens the print dialog for the current page without waiting for it.
  virtual Result<void> print() = 0;
};

}  // namespace quorvel::platform
