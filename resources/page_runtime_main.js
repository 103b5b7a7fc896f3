// Page side of the shell's command bridge, run in the page's own world at the
// start of every document of the main window (before the bridge script).
//
// window.__QUORVEL_INVOKE__(command, args) returns a Promise. The request
// goes as a JSON text in a "qv-bridge-request" event on document to the relay
// in the shell's isolated world; its answer comes back the same way in a
// "qv-bridge-response" event. Only strings cross between the two worlds.
// Whether a call may run is decided by the shell, never here.
//
// Elements carrying data-qv-drag-region move the window when pressed with the
// primary button and toggle maximisation on a double-click.
(function () {
  "use strict";

  if (Object.prototype.hasOwnProperty.call(window, "__QUORVEL_INVOKE__")) return;

  var nextId = 1;
  var pending = new Map();

  document.addEventListener("qv-bridge-response", function (event) {
    if (typeof event.detail !== "string") return;
    var reply;
    try {
      reply = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    if (!reply || !pending.has(reply.id)) return;
    var call = pending.get(reply.id);
    pending.delete(reply.id);
    if (reply.ok === true) {
      call.resolve(reply.result);
    } else {
      call.reject(String(reply.error));
    }
  });

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var request = JSON.stringify({ id: id, command: command, args: args === undefined ? {} : args });
      pending.set(id, { resolve: resolve, reject: reject });
      document.dispatchEvent(new CustomEvent("qv-bridge-request", { detail: request }));
    });
  }

  Object.defineProperty(window, "__QUORVEL_INVOKE__", {
    value: invoke,
    writable: false,
    configurable: false,
    enumerable: false
  });

  function inDragRegion(target) {
    return target instanceof Element && target.closest("[data-qv-drag-region]") !== null;
  }

  // Capture phase: the page's own handlers must not be able to stop a drag.
  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0 || event.detail !== 1 || !inDragRegion(event.target)) return;
    event.preventDefault();  // no text selection while dragging
    invoke("window_start_drag", {}).catch(function () {});
  }, true);

  document.addEventListener("dblclick", function (event) {
    if (!inDragRegion(event.target)) return;
    invoke("window_toggle_maximize", {}).catch(function () {});
  }, true);
})();
