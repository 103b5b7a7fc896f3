#!/usr/bin/env bash
# Builds the .deb from the build tree with CPack and checks its control data
# and contents:
#   check-deb.sh <CPackConfig.cmake> <version>
set -uo pipefail

config=$1 version=$2
id=nl.quorvel.desktop
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cpack --config "$config" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
debs=("$tmp"/out/*.deb)
arch=$(dpkg --print-architecture)
deb=$tmp/out/quorvel_${version}_${arch}.deb
[[ ${#debs[@]} -eq 1 && -f $deb ]] || { echo "FAIL: expected $deb, got: ${debs[*]}" >&2; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorvel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"

# Dependencies: the libraries the program links (from dpkg-shlibdeps) and the
# tools WebKit's sandbox runs. Each as a whole package name in the list.
depends=$(field Depends)
for package in libwebkit2gtk-4.1-0 libgtk-3-0 libjavascriptcoregtk-4.1-0 libsoup-3.0-0 \
  libsodium23 libcurl4 libarchive13 libc6 libstdc++6 bubblewrap xdg-dbus-proxy; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package: $depends"
done

dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./||' >"$tmp/contents"
for path in usr/bin/quorvel "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
  "usr/share/icons/hicolor/256x256/apps/$id.png" usr/share/quorvel/; do
  grep -qxF "$path" "$tmp/contents" || fail "the package lacks $path"
done
# A system package is updated by the package manager, never by the program.
if grep -q '^usr/share/quorvel/release' "$tmp/contents"; then fail "the package carries the release marker"; fi
if grep -v '^usr/' "$tmp/contents" | grep -q .; then fail "files outside /usr"; fi

dpkg-deb --extract "$deb" "$tmp/root"
if file "$tmp/root/usr/bin/quorvel" | grep -q 'not stripped'; then fail "usr/bin/quorvel is not stripped"; fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package OK: $deb"
echo "Depends: $depends"
