#!/usr/bin/env bash
# The release archive (the self-update format) made by scripts/release:
#   check-release-archive.sh <source dir> <build dir> <version> <test build: ON|OFF> <stand-in>
# - the same installed tree packed twice, once with other timestamps and
#   modes and a moment later, gives the same archive, signature and manifest;
# - the script refuses a version that the tree's program does not report,
#   and writes nothing then;
# - the program answers --version without a display, and a test build says
#   there that it is one;
# - the script refuses a test build, with the reason, and writes nothing.
# A test build's tree is packed with <stand-in> (a program that reports
# <version> and is no test build) as its bin/quorvel.
set -uo pipefail

source=$1 build=$2 version=$3 test_build=$4 stand_in=$5
release=$source/scripts/release/make-release.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$tmp/tree" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
}
said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/tree/bin/quorvel" --version)
expected="quorvel $version"
[ "$test_build" != ON ] || expected="quorvel $version (test build, not for release)"
[ "$said" = "$expected" ] || fail "quorvel --version says '$said', not '$expected'"

minisign -G -W -p "$tmp/key.pub" -s "$tmp/key" >/dev/null || { echo "FAIL: minisign -G" >&2; exit 1; }
publish() {  # publish TREE OUT VERSION
  env -u SOURCE_DATE_EPOCH bash "$release" --version "$3" --tree "$1" --key "$tmp/key" \
    --pubkey "$tmp/key.pub" --base-url https://app.quorvel.nl/desktop/ --out "$2" >"$2.log" 2>&1
}

# A test build: refused with the reason, nothing written. The rest packs the
# tree with a program that may be released.
if [ "$test_build" = ON ]; then
  if publish "$tmp/tree" "$tmp/test-build" "$version"; then
    fail "make-release published a test build"
  fi
  grep -q "^make-release: .*bin/quorvel is a test build (configured with -DQUORVEL_TEST_BUILD=ON" \
    "$tmp/test-build.log" || fail "no reason given for refusing a test build: $(cat "$tmp/test-build.log")"
  [ -z "$(ls -A "$tmp/test-build" 2>/dev/null)" ] || fail "a refused test build wrote files: $(ls "$tmp/test-build")"
  cp "$stand_in" "$tmp/tree/bin/quorvel"
fi

# The same tree with other timestamps, a group-writable umask's modes, made
# at another moment.
cp -a "$tmp/tree" "$tmp/other"
find "$tmp/other" -exec touch -h -d '2001-02-03 04:05:06' {} +
chmod -R g+w "$tmp/other"
publish "$tmp/tree" "$tmp/one" "$version" || { cat "$tmp/one.log" >&2; fail "make-release"; }
sleep 1.1  # a clock that moved on must not show in the archive
publish "$tmp/other" "$tmp/two" "$version" || { cat "$tmp/two.log" >&2; fail "make-release (second)"; }
platform=linux-$(uname -m)
for name in "quorvel-$version-$platform.tar.gz" "quorvel-$version-$platform.tar.gz.minisig" latest.json; do
  [ -f "$tmp/one/$name" ] || { fail "no $name"; continue; }
  cmp -s "$tmp/one/$name" "$tmp/two/$name" || fail "$name differs between two releases of the same tree"
done
# The archive's entries carry one timestamp and no group-writable modes.
tar -tvzf "$tmp/one/quorvel-$version-$platform.tar.gz" >"$tmp/listing"
if awk '{print $1}' "$tmp/listing" | grep -q '^.....w'; then fail "group-writable entries in the archive"; fi
[ "$(awk '{print $4, $5}' "$tmp/listing" | sort -u | wc -l)" = 1 ] || fail "entries with different timestamps"

# Another version than the program's: refused, nothing written.
if publish "$tmp/tree" "$tmp/wrong" 9.9.9; then
  fail "make-release published the $version program as 9.9.9"
fi
grep -q "reports 'quorvel $version', not 'quorvel 9.9.9'" "$tmp/wrong.log" ||
  fail "no reason given for the refusal: $(cat "$tmp/wrong.log")"
[ -z "$(ls -A "$tmp/wrong" 2>/dev/null)" ] || fail "a refused release wrote files: $(ls "$tmp/wrong")"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "release archive OK: reproducible, version checked, test builds refused"
