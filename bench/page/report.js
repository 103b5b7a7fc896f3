// Every benchmark page loads this: it reports the load event to the bench
// server, takes the desktop shell's events (so a deep link arrives as an
// event, not as a reload), and on the working-day page runs the tasks the
// benchmark hands it.
(function () {
  "use strict";
  function post(path) {
    return fetch(path, { method: "POST", keepalive: true });
  }
  function report(kind, fields) {
    var query = "kind=" + kind;
    for (var name in fields) query += "&" + name + "=" + encodeURIComponent(fields[name]);
    return post("/report?" + query);
  }
  addEventListener("load", function () {
    post("/loaded?t=" + Math.round(performance.now()) + "&path=" + encodeURIComponent(location.pathname));
  });

  window.__qvDesktopBridge = true;
  var commands = 0;
  addEventListener("qv:desktop-command", function () {
    commands += 1;
    if (commands % 100 === 0) report("commands", { n: commands });
  });
  addEventListener("qv:desktop-open", function (event) {
    report("open", { path: event.detail });
  });

  if (location.pathname.indexOf("/dashboard/soak") !== 0) return;

  // In-app navigations: /dashboard/soak/nav/N goes on to N+1 once loaded.
  var nav = /^\/dashboard\/soak\/nav\/(\d+)$/.exec(location.pathname);
  if (nav) {
    var n = Number(nav[1]);
    var last = Number(new URLSearchParams(location.search).get("last"));
    addEventListener("load", function () {
      setTimeout(function () {
        if (n < last) location.href = "/dashboard/soak/nav/" + (n + 1) + "?last=" + last;
        else report("navigated", { n: n }).then(function () { location.href = "/dashboard/soak"; });
      }, 0);
    });
    return;
  }

  function invoke(command, args) {
    return window.__QUORVEL_INVOKE__(command, args);
  }
  var tasks = {
    notify: async function (count) {
      for (var i = 1; i <= count; i++) {
        await invoke("desktop_notify", { title: "Taak " + i, body: "Werkblad bijgewerkt door de boekhouding", path: "/dashboard/taken/" + i });
      }
      return count;
    },
    download: async function (count) {
      for (var i = 1; i <= count; i++) {
        var link = document.createElement("a");
        link.href = "/download/" + i;
        link.download = "";
        document.body.appendChild(link);
        link.click();
        link.remove();
        await new Promise(function (done) { setTimeout(done, 50); });
      }
      return count;
    },
    navigate: async function (count) {
      location.href = "/dashboard/soak/nav/1?last=" + count;
      return count;
    },
  };
  // Asks the server for the next task (a long poll) and reports it done.
  async function run() {
    for (;;) {
      var text = await (await fetch("/soak/next", { cache: "no-store" })).text();
      var parts = text.split(" ");
      if (!tasks[parts[0]]) continue;
      var done = await tasks[parts[0]](Number(parts[1]));
      await report("done", { task: parts[0], n: done });
      if (parts[0] === "navigate") return;
    }
  }
  addEventListener("load", function () {
    run().catch(function (error) { report("error", { text: String(error) }); });
  });
})();
