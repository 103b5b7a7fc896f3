#!/usr/bin/env bash
# Installs the build into two temporary prefixes and checks the tree the
# updater, the release script and the desktop rely on:
#   check-install-tree.sh <build dir> <source dir> <version>
# The installed program is also started once, on a private display without
# any network, to check that its window's WM_CLASS is what the desktop file
# promises in StartupWMClass.
set -uo pipefail

build=$1 source=$2 version=$3
id=nl.quorvel.desktop
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

a=$tmp/a
b=$tmp/some/longer/prefix
for p in "$a" "$b"; do
  if ! cmake --install "$build" --prefix "$p" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    echo "FAIL: cmake --install into $p" >&2
    exit 1
  fi
done

# Exactly the expected files: the icon sizes are those rendered in icons/.
expected=(bin/quorvel "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg")
for dir in "$source"/icons/hicolor/*x*/; do
  expected+=("share/icons/hicolor/$(basename "$dir")/apps/$id.png")
done
for size in 32x32 128x128 256x256; do
  [ -f "$a/share/icons/hicolor/$size/apps/$id.png" ] || fail "no $size icon"
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$a" && find . ! -type d | sed 's|^\./||' | sort) ||
  fail "the installed files differ from the expected list (< expected, > installed)"
[ -d "$a/share/quorvel" ] || fail "no data folder share/quorvel"
[ ! -e "$a/share/quorvel/release" ] || fail "a plain install must not carry the release marker"

# Relocatable: the same bytes whatever the prefix, and the prefix nowhere inside.
diff -r "$a" "$b" >/dev/null || fail "the trees of two prefixes differ"
if grep -rlF "$a" "$a" >/dev/null; then fail "the install prefix is written into: $(grep -rlF "$a" "$a")"; fi
if readelf -d "$a/bin/quorvel" | grep -qE 'RPATH|RUNPATH'; then fail "bin/quorvel carries an RPATH"; fi
[ -x "$a/bin/quorvel" ] || fail "bin/quorvel is not executable"

for dir in "$a"/share/icons/hicolor/*x*/; do
  size=$(basename "$dir")
  actual=$(identify -format '%wx%h' "$dir/apps/$id.png" 2>/dev/null) || actual="unreadable"
  [ "$actual" = "$size" ] || fail "icon in $size is $actual"
done

desktop=$a/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
key() { sed -n "s/^$1=//p" "$desktop" | head -1; }
[[ $(key Exec) =~ ^quorvel\ .*%u ]] || fail "Exec '$(key Exec)' does not run quorvel with %u"
[[ $(key MimeType) == *"x-scheme-handler/quorvel;"* ]] || fail "MimeType lacks x-scheme-handler/quorvel"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)'"
[ "$(key Actions)" = "show-window;quit;" ] || fail "Actions is '$(key Actions)'"
grep -qx "Exec=quorvel --quit" "$desktop" || fail "no action runs quorvel --quit"

metainfo=$a/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"

# WM_CLASS of the installed program's window against StartupWMClass. In a
# network namespace of its own the program reaches nothing, not even loopback.
cat >"$tmp/wm-class.sh" <<'EOF'
"$1" >"$2/program.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] && xprop -id "$window" WM_CLASS
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
EOF
isolate=(unshare --net)
unshare --net true 2>/dev/null || isolate=()  # without the privilege: killed as soon as it shows
wm_class=$("${isolate[@]}" "$here/../webkit/run-with-display.sh" bash "$tmp/wm-class.sh" "$a/bin/quorvel" "$tmp" 2>/dev/null |
  sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\2/p')
if [ -z "$wm_class" ]; then
  fail "the installed program showed no window"
  cat "$tmp/program.log" >&2
elif [ "$(key StartupWMClass)" != "$wm_class" ]; then
  fail "StartupWMClass '$(key StartupWMClass)' does not match the window's class '$wm_class'"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree OK"
