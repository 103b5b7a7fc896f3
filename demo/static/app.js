// Shared script of the demo pages: takes the desktop app's menu commands and
// page requests, keeps a small log of them, and wires the buttons of the
// desktop integration page to window.__QUORVEL_INVOKE__.
(function () {
  "use strict";

  // This page carries out the app's commands itself (worksheets, search, upload).
  window.__qvDesktopBridge = true;

  var LOG_KEY = "qv-demo-log";
  var TABS_KEY = "qv-demo-werkbladen";

  function load(key, fallback) {
    try {
      var v = JSON.parse(sessionStorage.getItem(key));
      return v === null ? fallback : v;
    } catch (e) {
      return fallback;
    }
  }

  function save(key, value) {
    try { sessionStorage.setItem(key, JSON.stringify(value)); } catch (e) { /* private mode */ }
  }

  function time() {
    return new Date().toLocaleTimeString("nl-NL");
  }

  function log(kind, detail, note) {
    var entries = load(LOG_KEY, []);
    entries.unshift({ tijd: time(), soort: kind, detail: String(detail), notitie: note || "" });
    save(LOG_KEY, entries.slice(0, 50));
    renderLog();
  }

  function renderLog() {
    var list = document.getElementById("log");
    if (!list) return;
    list.textContent = "";
    load(LOG_KEY, []).forEach(function (e) {
      var li = document.createElement("li");
      var code = document.createElement("code");
      code.textContent = e.detail;
      li.append(e.tijd + " · " + e.soort + " ", code, e.notitie ? " — " + e.notitie : "");
      list.appendChild(li);
    });
  }

  // Worksheets: the tabs at the top, kept for this session.
  function tabs() {
    return load(TABS_KEY, { lijst: ["Werkblad 1"], actief: 0, volgnummer: 1 });
  }

  function setTabs(t) {
    save(TABS_KEY, t);
    renderTabs();
  }

  function renderTabs() {
    var strip = document.getElementById("werkbladen");
    if (!strip) return;
    var t = tabs();
    strip.textContent = "";
    t.lijst.forEach(function (name, i) {
      var b = document.createElement("button");
      b.type = "button";
      b.textContent = (i < 8 ? (i + 1) + " · " : "") + name;
      if (i === t.actief) b.className = "actief";
      b.addEventListener("click", function () { t.actief = i; setTabs(t); });
      strip.appendChild(b);
    });
  }

  var commands = {
    "new-tab": function () {
      var t = tabs();
      t.volgnummer += 1;
      t.lijst.push("Werkblad " + t.volgnummer);
      t.actief = t.lijst.length - 1;
      setTabs(t);
      return "nieuw werkblad geopend";
    },
    "close-tab": function () {
      var t = tabs();
      if (t.lijst.length <= 1) return "het laatste werkblad blijft open";
      t.lijst.splice(t.actief, 1);
      t.actief = Math.min(t.actief, t.lijst.length - 1);
      setTabs(t);
      return "werkblad gesloten";
    },
    "next-tab": function () {
      var t = tabs();
      t.actief = (t.actief + 1) % t.lijst.length;
      setTabs(t);
      return "naar " + t.lijst[t.actief];
    },
    "prev-tab": function () {
      var t = tabs();
      t.actief = (t.actief - 1 + t.lijst.length) % t.lijst.length;
      setTabs(t);
      return "naar " + t.lijst[t.actief];
    },
    search: function () {
      var field = document.getElementById("zoeken");
      if (field) { field.focus(); field.select(); }
      return "zoekveld actief";
    },
    upload: function () {
      var picker = document.getElementById("upload-kiezer");
      if (picker) picker.click();
      return "bestand kiezen voor het postvak";
    },
    shortcuts: function () {
      var d = document.getElementById("sneltoetsen");
      if (d && !d.open) d.showModal();
      return "sneltoetsen getoond";
    }
  };

  function goToTab(n) {
    var t = tabs();
    // "Laatste werkblad" (9) is always the last one, as in a browser.
    var i = n === 9 ? t.lijst.length - 1 : n - 1;
    if (i >= t.lijst.length) return "werkblad " + n + " bestaat niet";
    t.actief = i;
    setTabs(t);
    return "naar " + t.lijst[i];
  }

  window.addEventListener("qv:desktop-command", function (event) {
    var id = event.detail;
    var m = /^tab-([1-9])$/.exec(id);
    var note;
    if (m) note = goToTab(Number(m[1]));
    else if (commands[id]) note = commands[id]();
    else note = "onbekende opdracht";
    log("opdracht", id, note);
  });

  window.addEventListener("qv:desktop-open", function (event) {
    var path = String(event.detail);
    var here = location.pathname + location.search;
    log("openen", path, path === here ? "staat al open" : "navigeren");
    // A single-page app would route here; the demo simply loads the page.
    if (path !== here) location.assign(path);
  });

  // The desktop integration page -------------------------------------------------------
  function invoke(command, args, outputId) {
    var out = document.getElementById(outputId);
    if (typeof window.__QUORVEL_INVOKE__ !== "function") {
      out.textContent = "Niet beschikbaar: deze pagina draait niet in de desktop-app.";
      return;
    }
    out.textContent = "bezig…";
    window.__QUORVEL_INVOKE__(command, args).then(function () {
      out.textContent = time() + " gelukt";
      out.className = "goed";
    }, function (error) {
      out.textContent = time() + " fout: " + error;
      out.className = "fout";
    });
  }

  function value(id) {
    return document.getElementById(id).value;
  }

  var actions = {
    melding: function () {
      var args = { title: value("melding-titel"), body: value("melding-tekst") };
      if (value("melding-pad")) args.path = value("melding-pad");
      invoke("desktop_notify", args, "uit-melding");
    },
    badge: function () {
      invoke("desktop_set_badge", { count: Number(value("badge-aantal")) }, "uit-badge");
    },
    "badge-wissen": function () {
      invoke("desktop_set_badge", { count: 0 }, "uit-badge");
    },
    titel: function () {
      invoke("desktop_set_title", { title: value("titel-tekst") }, "uit-titel");
    },
    "titel-wissen": function () {
      invoke("desktop_set_title", { title: "" }, "uit-titel");
    },
    afdrukken: function () {
      invoke("desktop_print", {}, "uit-afdrukken");
    }
  };

  document.addEventListener("DOMContentLoaded", function () {
    var config = window.__QUORVEL_DESKTOP__;
    var text = config === undefined ? "niet in de desktop-app" : JSON.stringify(config);
    document.getElementById("config").textContent = text;
    var pre = document.getElementById("desktop-config");
    if (pre) pre.textContent = config === undefined ? text : JSON.stringify(config, null, 2);

    document.querySelectorAll("[data-opdracht]").forEach(function (button) {
      button.addEventListener("click", function () { actions[button.dataset.opdracht](); });
    });
    document.getElementById("log-wissen").addEventListener("click", function () {
      save(LOG_KEY, []);
      renderLog();
    });
    var picker = document.getElementById("upload-kiezer");
    picker.addEventListener("change", function () {
      var names = Array.prototype.map.call(picker.files, function (f) { return f.name; });
      if (names.length) log("upload", names.join(", "), "in het postvak gezet (alleen in de demo)");
      picker.value = "";
    });
    renderTabs();
    renderLog();
  });
})();
