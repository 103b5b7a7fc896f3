// Isolated-world half of the shell's watch on script dialogs, run at the start
// of every document in every frame; pages cannot see or change it. It tells
// the shell, in order with the dialogs WebKit asks it to show, which frame is
// about to ask: a dialog call the page world announced, and every
// beforeunload event (this listener is the first, before any of the page's).
// Each message carries the frame's origin and address as this world sees
// them, which the page cannot alter.
(function () {
  "use strict";

  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quorvelDialogs;
  if (!handler) return;

  function post(kind) {
    try {
      handler.postMessage(JSON.stringify({ kind: kind, origin: String(self.origin), href: String(location.href) }));
    } catch (e) {
      // Nothing announced: the dialog is then not shown.
    }
  }

  document.addEventListener("qv-dialog-call", function () { post("call"); });
  document.addEventListener("qv-dialog-return", function () { post("return"); });
  window.addEventListener("beforeunload", function () { post("beforeunload"); });
})();
