#pragma once
// The page's script dialogs (alert, confirm, prompt and the beforeunload
// question): which frame asked, whether one is shown at all, and the texts.
// Only our own documents' dialogs are shown, as the shell's own; a frame of
// another site gets the answer a closed dialog gives. A page that opens them
// one after another can be stopped until its next navigation.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace quorvel {

enum class ScriptDialogKind { alert, confirm, prompt, before_unload };

// The dialogs' texts.
inline constexpr std::string_view kDialogTitle = "Quorvel";
inline constexpr std::string_view kDialogOk = "OK";
inline constexpr std::string_view kDialogCancel = "Annuleren";
inline constexpr std::string_view kDialogStopPage = "Geen meldingen meer van deze pagina";
inline constexpr std::string_view kUnsavedWorkQuestion =
    "Er zijn wijzigingen die nog niet zijn bewaard.";
// The confirming button of that question when quitting, and when the window
// moves to another page.
inline constexpr std::string_view kLeaveAndQuit = "Toch stoppen";
inline constexpr std::string_view kLeavePage = "Toch verlaten";
// A page's message is cut to this many characters.
inline constexpr std::size_t kDialogMessageLimit = 1000;

// Whether a frame's document, as its own isolated world reports it
// (`self.origin`, `location.href`), is ours: the service origin or the local
// page. Opaque origins (data:, sandboxed frames) are not.
bool dialog_frame_is_ours(const url::Url& service_url, std::string_view origin,
                          std::string_view href);

// Who opened the dialog that WebKit is about to show. WebKit does not say
// which frame asks, so each frame's isolated world tells the shell first,
// in order with the dialog itself: our documents announce their own
// alert/confirm/prompt calls (and that the call has returned), and every
// frame reports when its beforeunload event is dispatched, before any
// handler of the page sees it. A dialog is ours only when the last word
// before it came from a document of ours.
class DialogAttribution {
 public:
  // A document announces one of its own dialog calls; `ours` is the verdict
  // of dialog_frame_is_ours for that frame.
  void call_announced(bool ours);
  // That call has returned (shown or not).
  void call_returned();
  // A frame's beforeunload event is being dispatched.
  void before_unload_dispatched(bool ours);
  // Whether the dialog WebKit asks for now belongs to a document of ours.
  // An alert, confirm or prompt uses up the announcement.
  bool dialog_is_ours(ScriptDialogKind kind);

 private:
  bool call_pending_ = false;
  bool before_unload_ours_ = false;
};

// The page's dialogs between two navigations of the window.
class DialogRun {
 public:
  struct Admission {
    bool show = false;        // false: answered as closed, nothing shown
    bool offer_stop = false;  // the dialog offers kDialogStopPage
  };
  // The window shows a new document: everything starts afresh.
  void navigated();
  // The user acted in the page itself: the next dialog is no longer one of a row.
  void page_input();
  // A dialog of ours is about to be shown.
  Admission next();
  // The user chose kDialogStopPage: no more dialogs until the next navigation.
  void stop_page();
  bool stopped() const { return stopped_; }

 private:
  unsigned in_a_row_ = 0;
  bool stopped_ = false;
};

}  // namespace quorvel
