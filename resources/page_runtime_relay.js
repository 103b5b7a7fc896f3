// Isolated-world half of the shell's command bridge, run at the start of every
// document of the main window. Pages cannot see this script nor the native
// handler it talks to.
//
// It hands each request text from the page runtime ("qv-bridge-request" on
// document) unchanged to the native handler and returns the outcome as a
// "qv-bridge-response" event: {"id":…,"ok":true,"result":…} or
// {"id":…,"ok":false,"error":"…"}. It vouches for nothing: the native side
// judges every call by the page's real address, not by the request.
(function () {
  "use strict";

  function respond(reply) {
    document.dispatchEvent(new CustomEvent("qv-bridge-response", { detail: JSON.stringify(reply) }));
  }

  function errorText(error) {
    return String(error && error.message !== undefined ? error.message : error);
  }

  document.addEventListener("qv-bridge-request", function (event) {
    var request = event.detail;
    if (typeof request !== "string") return;
    var id;
    try {
      id = JSON.parse(request).id;
    } catch (e) {
      return;
    }

    var answer;
    try {
      answer = window.webkit.messageHandlers.quorvel.postMessage(request);
    } catch (e) {
      respond({ id: id, ok: false, error: errorText(e) });
      return;
    }
    // The handler answers with the result as a JSON text.
    Promise.resolve(answer)
      .then(function (text) {
        return typeof text === "string" ? JSON.parse(text) : null;
      })
      .then(function (result) {
        respond({ id: id, ok: true, result: result });
      }, function (error) {
        respond({ id: id, ok: false, error: errorText(error) });
      });
  });
})();
