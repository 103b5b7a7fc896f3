// Page-world half of the shell's watch on script dialogs, run at the start of
// every document in every frame. WebKit does not tell the shell which frame
// opens a dialog, so each call of alert, confirm and prompt is announced
// first ("qv-dialog-call" on document) and its return after
// ("qv-dialog-return"); the frame's isolated world passes both on with the
// frame's real origin. The shell shows only dialogs that a document of its
// own announced; this script vouches for nothing.
(function () {
  "use strict";

  ["alert", "confirm", "prompt"].forEach(function (name) {
    var original = window[name];
    if (typeof original !== "function") return;
    var announced = function () {
      document.dispatchEvent(new CustomEvent("qv-dialog-call"));
      try {
        return original.apply(window, arguments);
      } finally {
        document.dispatchEvent(new CustomEvent("qv-dialog-return"));
      }
    };
    Object.defineProperty(window, name, {
      value: announced,
      writable: true,
      configurable: true,
      enumerable: true
    });
  });
})();
