#!/usr/bin/env bash
# Rebuilds bench/dashboard/ from the npm registry: the AdminLTE 3.2.0 demo
# dashboard (index.html) with exactly the scripts, style sheets, fonts and
# images it loads, and the licence of every package. The benchmark itself
# never needs the network; run this only to refresh the vendored copy.
#
#   bash bench/dashboard/vendor.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm init -y >/dev/null
npm install --ignore-scripts --no-audit --no-fund admin-lte@3.2.0 @fontsource/source-sans-pro@4.5.11 >/dev/null
nm=$work/node_modules
lte=$nm/admin-lte
# AdminLTE 3 wants Bootstrap 4; npm may hoist another major next to it.
bs=$nm/bootstrap
[ -f "$lte/node_modules/bootstrap/package.json" ] && bs=$lte/node_modules/bootstrap

out=$here/assets
rm -rf "$out" "$here/LICENSES"
mkdir -p "$out" "$here/LICENSES"
put() { # put SOURCE DEST (relative to assets/)
  mkdir -p "$(dirname "$out/$2")"
  cp "$1" "$out/$2"
}
put "$lte/dist/css/adminlte.min.css" dist/css/adminlte.min.css
put "$lte/dist/js/adminlte.js" dist/js/adminlte.js
put "$lte/dist/js/pages/dashboard.js" dist/js/pages/dashboard.js
for img in AdminLTELogo.png user1-128x128.jpg user2-160x160.jpg user3-128x128.jpg \
  user5-128x128.jpg user6-128x128.jpg user7-128x128.jpg user8-128x128.jpg; do
  put "$lte/dist/img/$img" "dist/img/$img"
done
put "$nm/@fortawesome/fontawesome-free/css/all.min.css" plugins/fontawesome-free/css/all.min.css
# Engines that take woff2 never ask for the older formats the style sheet also names.
for font in fa-brands-400 fa-regular-400 fa-solid-900; do
  put "$nm/@fortawesome/fontawesome-free/webfonts/$font.woff2" "plugins/fontawesome-free/webfonts/$font.woff2"
done
put "$nm/icheck-bootstrap/icheck-bootstrap.min.css" plugins/icheck-bootstrap/icheck-bootstrap.min.css
put "$nm/jqvmap-novulnerability/dist/jqvmap.min.css" plugins/jqvmap/jqvmap.min.css
put "$nm/jqvmap-novulnerability/dist/jquery.vmap.min.js" plugins/jqvmap/jquery.vmap.min.js
put "$nm/jqvmap-novulnerability/dist/maps/jquery.vmap.usa.js" plugins/jqvmap/maps/jquery.vmap.usa.js
put "$nm/overlayscrollbars/css/OverlayScrollbars.min.css" plugins/overlayScrollbars/css/OverlayScrollbars.min.css
put "$nm/overlayscrollbars/js/jquery.overlayScrollbars.min.js" plugins/overlayScrollbars/js/jquery.overlayScrollbars.min.js
put "$nm/daterangepicker/daterangepicker.css" plugins/daterangepicker/daterangepicker.css
put "$nm/daterangepicker/daterangepicker.js" plugins/daterangepicker/daterangepicker.js
put "$nm/summernote/dist/summernote-bs4.min.css" plugins/summernote/summernote-bs4.min.css
put "$nm/summernote/dist/summernote-bs4.min.js" plugins/summernote/summernote-bs4.min.js
put "$nm/summernote/dist/font/summernote.woff2" plugins/summernote/font/summernote.woff2
put "$nm/tempusdominus-bootstrap-4/build/css/tempusdominus-bootstrap-4.min.css" \
  plugins/tempusdominus-bootstrap-4/css/tempusdominus-bootstrap-4.min.css
put "$nm/tempusdominus-bootstrap-4/build/js/tempusdominus-bootstrap-4.min.js" \
  plugins/tempusdominus-bootstrap-4/js/tempusdominus-bootstrap-4.min.js
put "$nm/jquery/dist/jquery.min.js" plugins/jquery/jquery.min.js
put "$nm/jquery-ui-dist/jquery-ui.min.js" plugins/jquery-ui/jquery-ui.min.js
put "$bs/dist/js/bootstrap.bundle.min.js" plugins/bootstrap/js/bootstrap.bundle.min.js
put "$nm/chart.js/dist/Chart.min.js" plugins/chart.js/Chart.min.js
put "$nm/sparklines/source/sparkline.js" plugins/sparklines/sparkline.js
put "$nm/jquery-knob-chif/dist/jquery.knob.min.js" plugins/jquery-knob/jquery.knob.min.js
put "$nm/moment/min/moment.min.js" plugins/moment/moment.min.js
# The page's text face, served locally instead of from a font service.
for face in 300-normal 400-normal 400-italic 700-normal; do
  put "$nm/@fontsource/source-sans-pro/files/source-sans-pro-latin-$face.woff2" \
    "fonts/source-sans-pro-latin-$face.woff2"
done
cat >"$out/fonts/source-sans-pro.css" <<'CSS'
@font-face{font-family:"Source Sans Pro";font-style:normal;font-weight:300;font-display:fallback;src:url(source-sans-pro-latin-300-normal.woff2) format("woff2")}
@font-face{font-family:"Source Sans Pro";font-style:normal;font-weight:400;font-display:fallback;src:url(source-sans-pro-latin-400-normal.woff2) format("woff2")}
@font-face{font-family:"Source Sans Pro";font-style:italic;font-weight:400;font-display:fallback;src:url(source-sans-pro-latin-400-italic.woff2) format("woff2")}
@font-face{font-family:"Source Sans Pro";font-style:normal;font-weight:700;font-display:fallback;src:url(source-sans-pro-latin-700-normal.woff2) format("woff2")}
CSS

# The page: paths made absolute (it is served at /dashboard and below), the
# two font and icon services replaced by the local face (the ionicons of the
# four small boxes stay blank), demo.js left out (AdminLTE's own "not for
# production" skin switcher, which also opens an alert() a second after
# load: a modal dialog would stop the page), and the load report the
# benchmark waits for.
sed -e 's#\(href\|src\)="dist/#\1="/assets/dist/#g' \
  -e 's#\(href\|src\)="plugins/#\1="/assets/plugins/#g' \
  -e 's#<link rel="stylesheet" href="https://fonts.googleapis.com[^>]*>#<link rel="stylesheet" href="/assets/fonts/source-sans-pro.css">#' \
  -e '/code.ionicframework.com/d' \
  -e '/AdminLTE for demo purposes/d' -e '/dist\/js\/demo.js/d' \
  -e 's#</body>#<script src="/assets/bench-report.js"></script>\n</body>#' \
  "$lte/index.html" >"$here/index.html"
grep -q 'https\?://[a-z.]*\(googleapis\|ionicframework\)' "$here/index.html" &&
  { echo "vendor.sh: index.html still names a font service" >&2; exit 1; }

licence() { # licence NAME FILE-OR-TEXT
  if [ -f "$2" ]; then cp "$2" "$here/LICENSES/$1.txt"; else printf '%s\n' "$2" >"$here/LICENSES/$1.txt"; fi
}
licence admin-lte "$lte/LICENSE"
licence jquery "$nm/jquery/LICENSE.txt"
licence jquery-ui "$nm/jquery-ui-dist/LICENSE.txt"
licence bootstrap "$bs/LICENSE"
licence chart.js "$nm/chart.js/LICENSE.md"
licence jqvmap "$nm/jqvmap-novulnerability/LICENSE"
licence jquery-knob "$nm/jquery-knob-chif/LICENSE"
licence moment "$nm/moment/LICENSE"
licence tempusdominus-bootstrap-4 "$nm/tempusdominus-bootstrap-4/LICENSE"
licence summernote "$nm/summernote/LICENSE"
licence overlayscrollbars "$nm/overlayscrollbars/LICENSE"
licence fontawesome-free "$nm/@fortawesome/fontawesome-free/LICENSE.txt"
licence icheck-bootstrap "$nm/icheck-bootstrap/LICENSE"
licence sparklines "sparklines 1.3.0 (npm), by Marius Gundersen: MIT licence (package.json \"license\": \"MIT\"; the package ships no licence file)."
licence daterangepicker "$(sed -n 1,6p "$nm/daterangepicker/daterangepicker.js")"
licence source-sans-pro "Source Sans Pro (Adobe), from @fontsource/source-sans-pro 4.5.11: the font files are under the SIL Open Font License 1.1 (https://scripts.sil.org/OFL), the package's own files under MIT."
( cd "$nm" && for p in admin-lte jquery jquery-ui-dist chart.js sparklines jqvmap-novulnerability jquery-knob-chif \
    moment daterangepicker tempusdominus-bootstrap-4 summernote overlayscrollbars @fortawesome/fontawesome-free \
    icheck-bootstrap @fontsource/source-sans-pro; do
    node -p "'$p ' + require('./$p/package.json').version + ' ' + JSON.stringify(require('./$p/package.json').license)"
  done; echo "bootstrap $(node -p "require('$bs/package.json').version") \"MIT\"" ) >"$here/LICENSES/VERSIONS.txt"
du -sh "$out"
