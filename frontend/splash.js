// Start and offline page. Checks that the service answers and then replaces
// itself with the service page the user is to see; without an answer it shows
// the offline card and keeps trying on its own, so the user continues where
// they were once the connection is back.
(function () {
  "use strict";

  var RETRY_MS = 10000;
  var PROBE_TIMEOUT_MS = 8000;
  var UNREACHABLE_TEXT = "Quorvel is nu niet bereikbaar. We proberen het elke 10 seconden opnieuw.";
  var OFFLINE_TEXT = "Je bent offline. We proberen het elke 10 seconden opnieuw.";

  // Opened outside the shell (in a plain browser) there is no configuration:
  // use the production service.
  var config = window.__QUORVEL_DESKTOP__ || {
    base: "https://app.quorvel.nl",
    startPath: "/dashboard",
    version: ""
  };

  // A path on the service: must start with one slash (two would name another
  // host) and hold no backslash (which some parsers read as a slash).
  function isServicePath(value) {
    return typeof value === "string" && value.length > 0 && value.charAt(0) === "/" &&
      value.charAt(1) !== "/" && value.indexOf("\\") === -1;
  }

  var params = new URLSearchParams(location.search);
  var to = params.get("to");
  var target = isServicePath(to) ? to : isServicePath(config.startPath) ? config.startPath : "/dashboard";

  var loading = document.getElementById("loading");
  var offline = document.getElementById("offline");
  var retry = document.getElementById("retry");
  var status = document.getElementById("status");
  var foot = document.getElementById("foot");

  if (config.version) {
    foot.textContent = "Quorvel " + config.version;
  }

  var timer = null;
  var checking = false;

  // Any response counts as an answer, whatever its status: in no-cors mode
  // the response is opaque anyway. A network error or the time-out does not.
  function probe() {
    var controller = new AbortController();
    var abortTimer = setTimeout(function () { controller.abort(); }, PROBE_TIMEOUT_MS);
    var settled = function (answered) {
      clearTimeout(abortTimer);
      return answered;
    };
    return fetch(config.base + "/favicon.ico?desktop=" + Date.now(), {
      mode: "no-cors",
      cache: "no-store",
      signal: controller.signal
    }).then(function () { return settled(true); }, function () { return settled(false); });
  }

  function attempt(manual) {
    if (checking) return;
    checking = true;
    if (manual) {
      retry.disabled = true;
      status.textContent = "Verbinden…";
    }
    probe().then(function (answered) {
      checking = false;
      if (answered) {
        clearTimeout(timer);
        timer = null;
        // replace: going back must not return to this page.
        location.replace(config.base + target);
        return;
      }
      showOffline();
    });
  }

  function showOffline() {
    retry.disabled = false;
    status.textContent = navigator.onLine ? UNREACHABLE_TEXT : OFFLINE_TEXT;
    loading.hidden = true;
    offline.hidden = false;
    retry.focus();
    clearTimeout(timer);
    timer = setTimeout(function () {
      timer = null;
      attempt(false);
    }, RETRY_MS);
  }

  retry.addEventListener("click", function () { attempt(true); });
  window.addEventListener("online", function () { attempt(false); });

  // wait=1: the shell has just seen the service fail although it answers (a
  // gateway's error page, a page that keeps failing): the card shows at once
  // and the first attempt waits for the timer, so the window does not go back
  // and forth faster than that.
  if (params.get("wait") === "1") {
    showOffline();
    return;
  }
  loading.hidden = false;
  offline.hidden = true;
  attempt(false);
})();
