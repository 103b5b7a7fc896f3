// Quorvel Desktop-brug: wordt in elke pagina van het hoofdvenster geladen, vóór de scripts van de pagina.
// Bewust klein: alleen een vaste configuratie, afdrukken via de shell en op macOS een sleepstrook voor de titelbalk.
(function () {
  "use strict";

  // Een tweede run in hetzelfde document doet niets.
  if (window.__QUORVEL_DESKTOP__) return;

  // De configuratie is vast: niet te overschrijven, niet te verwijderen.
  var config = Object.freeze(__QV_CONFIG__);
  Object.defineProperty(window, "__QUORVEL_DESKTOP__", {
    value: config,
    writable: false,
    configurable: false
  });

  var mac = config.platform === "macos";

  // Alleen pagina's van de dienst zelf krijgen meer dan de configuratie; de
  // lokale start- en offlinepagina en vreemde pagina's niet.
  var sameOrigin;
  try {
    sameOrigin = new URL(config.base).origin === location.origin;
  } catch (e) {
    sameOrigin = false;
  }
  if (!sameOrigin) return;

  // Afdrukken doet de shell: op macOS drukt de systeem-webview zelf niets af,
  // en elders zegt de webview niet welk frame erom vraagt, dus drukt hij voor
  // geen enkel frame zelf af (een frame van een andere site mag het niet).
  window.print = function () {
    try {
      window.__QUORVEL_INVOKE__("desktop_print");
    } catch (e) {
      // geen afdrukken mogelijk
    }
  };

  if (!mac) return;

  // De titelbalk ligt over de inhoud: een onzichtbare strook bovenin om het
  // venster aan te verslepen. Pagina's met een eigen balk (data-qv-topbar)
  // verbergen hem via de tweede regel en zijn zelf het sleepgebied.
  function addDragStrip() {
    if (document.getElementById("qv-desktop-drag")) return;
    var style = document.createElement("style");
    style.textContent =
      "#qv-desktop-drag{position:fixed;top:0;left:0;right:0;height:28px;z-index:2147483000;-webkit-user-select:none;user-select:none}" +
      "html:has([data-qv-topbar]) #qv-desktop-drag{display:none}";
    var strip = document.createElement("div");
    strip.id = "qv-desktop-drag";
    strip.setAttribute("data-qv-drag-region", "");
    strip.setAttribute("aria-hidden", "true");
    document.head.appendChild(style);
    document.body.appendChild(strip);
  }

  // Pas na de React-hydratatie van de pagina toevoegen, zodat de pagina het
  // extra element niet opmerkt.
  if (document.readyState === "complete") {
    setTimeout(addDragStrip, 0);
  } else {
    window.addEventListener("load", function () {
      setTimeout(addDragStrip, 0);
    });
  }
})();
