// Quorvel bridge: wordt in elke pagina van het hoofdvenster geladen, vóór de scripts van de pagina.
(function () {
  if (window.__QUORVEL_DESKTOP__) return;
  var config = Object.freeze(__QV_CONFIG__);
  Object.defineProperty(window, '__QUORVEL_DESKTOP__', { value: config, writable: false, configurable: false });
})();
