#!/usr/bin/env bash
# Builds the Debian package twice from copies of the source tree at two
# different paths, the Debian way (dpkg-buildpackage -us -uc -b), and checks:
# the package's control data and contents, the program's version, lintian
# -I --pedantic (overrides shown) against the output committed in packaging/lintian.txt (no
# errors or warnings), and that both builds are byte for byte identical.
#   check-debian-package.sh <source dir> <version>
# Exits 77 (skipped) when dpkg-buildpackage, debhelper or lintian are missing.
set -uo pipefail

source=$1 version=$2
id=nl.quorvel.desktop
arch=$(dpkg --print-architecture)
for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The files of the commit being tested (tracked and new, as git sees them),
# without build folders.
copy_source() {
  mkdir -p "$1"
  (cd "$source" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$source" && xargs -0 cp --parents -a -t "$1" 2>/dev/null)
  # Files deleted in the working tree but still in the index are skipped.
  [ -f "$1/debian/rules" ] || { echo "FAIL: copying the source" >&2; exit 1; }
}

build() {  # build DIR: the package of the source copy in DIR/quorvel-<version>
  local dir=$1/quorvel-$version
  copy_source "$dir"
  # ccache may share objects between the two paths only where the build
  # flags map the path away; the link and the packages are made anew.
  if ! (cd "$dir" && CCACHE_BASEDIR=$dir DEB_BUILD_OPTIONS=parallel=2 \
          dpkg-buildpackage -us -uc -b) >"$1/build.log" 2>&1; then
    tail -50 "$1/build.log" >&2
    echo "FAIL: dpkg-buildpackage in $dir" >&2
    exit 1
  fi
}

start=$SECONDS
build "$tmp/a"
echo "first build: $((SECONDS - start)) s"
deb=$tmp/a/quorvel_${version}_${arch}.deb
dbgsym=$tmp/a/quorvel-dbgsym_${version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: no $deb: $(ls "$tmp/a")" >&2; exit 1; }
[ -f "$dbgsym" ] || fail "no -dbgsym package"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorvel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)' (debian/changelog must name $version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
for package in libwebkit2gtk-4.1-0 libgtk-3-0 libjavascriptcoregtk-4.1-0 libsoup-3.0-0 \
  libsodium23 libarchive13 libc6 libstdc++6 bubblewrap xdg-dbus-proxy; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package: $depends"
done
[[ $depends != *libcurl* ]] || fail "Depends still names libcurl: $depends"

dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./||' >"$tmp/contents"
for path in usr/bin/quorvel "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
  "usr/share/icons/hicolor/256x256/apps/$id.png" usr/share/doc/quorvel/copyright \
  usr/share/doc/quorvel/changelog.gz usr/share/man/man1/quorvel.1.gz; do
  grep -qxF "$path" "$tmp/contents" || fail "the package lacks $path"
done
# A system package is updated by the package manager: no data folder for a
# release marker, and no empty folder at all.
if grep -q '^usr/share/quorvel' "$tmp/contents"; then fail "the package carries usr/share/quorvel"; fi
dpkg-deb --extract "$deb" "$tmp/root"
empty=$(find "$tmp/root" -mindepth 1 -type d -empty)
[ -z "$empty" ] || fail "empty folders: $empty"
[ "$("$tmp/root/usr/bin/quorvel" --version)" = "quorvel $version" ] ||
  fail "quorvel --version says '$("$tmp/root/usr/bin/quorvel" --version)'"

lintian -I --pedantic --show-overrides --no-cfg "$deb" "$dbgsym" >"$tmp/lintian.txt" 2>"$tmp/lintian.stderr"
echo "--- lintian -I --pedantic:"
cat "$tmp/lintian.txt" "$tmp/lintian.stderr"
if grep -qE '^[EW]: ' "$tmp/lintian.txt"; then fail "lintian reports errors or warnings"; fi
# The committed output names the package files by their plain names.
sed "s|$tmp/a/||g" "$tmp/lintian.txt" >"$tmp/lintian-plain.txt"
diff -u "$source/packaging/lintian.txt" "$tmp/lintian-plain.txt" ||
  fail "lintian's output differs from packaging/lintian.txt (update it with the output above)"

# Reproducible: a second build at another path gives the same bytes.
start=$SECONDS
build "$tmp/second/copy"
echo "second build: $((SECONDS - start)) s"
for name in "quorvel_${version}_${arch}.deb" "quorvel-dbgsym_${version}_${arch}.deb"; do
  one=$(sha256sum <"$tmp/a/$name") two=$(sha256sum <"$tmp/second/copy/$name")
  echo "$name: ${one%% *} / ${two%% *}"
  [ "$one" = "$two" ] || fail "$name differs between two builds of the same source"
done

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package OK: quorvel_${version}_${arch}.deb, lintian clean, reproducible"
