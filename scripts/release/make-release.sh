#!/usr/bin/env bash
# Makes a signed release of Quorvel Desktop for one platform from an install
# tree, and writes (or extends) the update manifest latest.json.
#
#   cmake --install build --prefix /tmp/stage
#   scripts/release/make-release.sh --version 0.2.0 --tree /tmp/stage \
#       --key ~/.minisign/quorvel.key --pubkey keys/quorvel-dev.pub \
#       --base-url https://app.quorvel.nl/desktop/ --out dist
#
# Options:
#   --version V     the release's semantic version: must be what the tree's
#                   program says (`bin/quorvel --version` prints "quorvel V"),
#                   so the release is made on a machine of its platform
#
# A test build (-DQUORVEL_TEST_BUILD=ON) is refused, whatever it reports:
# refuse-test-build.sh reads the program's own bytes.
#   --tree DIR      the installed tree: DIR/bin/quorvel, DIR/share/...
#   --key FILE      minisign secret key; minisign asks for its password if any
#   --base-url URL  https folder URL where the package will be served
#   --out DIR       where the package, its .minisig and latest.json go
#   --platform P    linux-x86_64 or linux-aarch64 (default: this machine)
#   --pubkey FILE   check the new signature against this public key (the one
#                   the program was built with) before writing the manifest
#   --manifest F    an existing latest.json of the same version to add this
#                   platform to (for releases built on several machines)
#   --notes TEXT    release notes for the manifest
#
# The package is <out>/quorvel-V-P.tar.gz holding the tree under one top
# folder, with the release marker share/quorvel/release that makes an
# installed tree updatable. The signature's trusted comment is
# "quorvel V P": the program accepts a package only when that names the
# manifest's version and its own platform.
set -euo pipefail

die() { echo "make-release: $*" >&2; exit 1; }

version="" tree="" key="" base_url="" out="" platform="" pubkey="" manifest="" notes=""
while (($#)); do
  case "$1" in
    --version) version=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --base-url) base_url=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --platform) platform=$2; shift 2 ;;
    --pubkey) pubkey=$2; shift 2 ;;
    --manifest) manifest=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done

[[ -n $version && -n $tree && -n $key && -n $base_url && -n $out ]] ||
  die "--version, --tree, --key, --base-url and --out are required"

num='(0|[1-9][0-9]*)'
ident='[0-9A-Za-z-]+'
semver="^${num}\.${num}\.${num}(-${ident}(\.${ident})*)?(\+${ident}(\.${ident})*)?$"
[[ $version =~ $semver ]] || die "version '$version' is not a semantic version"
# Pre-release parts may not be numeric with a leading zero.
if [[ $version == *-* ]]; then
  pre=${version#*-}; pre=${pre%%+*}
  IFS=. read -ra ids <<<"$pre"
  for id in "${ids[@]}"; do
    [[ $id =~ ^0[0-9]+$ ]] && die "version '$version' is not a semantic version"
  done
fi

if [ -z "$platform" ]; then
  case "$(uname -m)" in
    x86_64) platform=linux-x86_64 ;;
    aarch64) platform=linux-aarch64 ;;
    *) die "unsupported machine $(uname -m); pass --platform" ;;
  esac
fi
case "$platform" in linux-x86_64|linux-aarch64) ;; *) die "unknown platform $platform" ;; esac
[[ $base_url == https://* ]] || die "--base-url must be an https URL"
[[ -x $tree/bin/quorvel && -f $tree/bin/quorvel ]] || die "$tree/bin/quorvel is missing"
[ -f "$key" ] || die "secret key $key not found"
command -v minisign >/dev/null || die "minisign is not installed"
python=$(command -v python3) || die "python3 is not installed"

# The installer accepts a tree that holds Quorvel alone (it swaps the whole
# folder), made of files, folders and relative symbolic links.
only() {  # only DIR NAME...: DIR holds nothing but the given names
  local dir=$1 entry name ok; shift
  for entry in "$dir"/* "$dir"/.[!.]* "$dir"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/} ok=""
    for allowed in "$@"; do [ "$name" = "$allowed" ] && ok=1; done
    [ -n "$ok" ] || die "$entry does not belong in the install tree (allowed in ${dir}: $*)"
  done
}
# The program must be built for the platform it is published for.
[ "$(head -c 4 "$tree/bin/quorvel" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] ||
  die "$tree/bin/quorvel is not an ELF program"
machine=$(od -An -tu2 -j18 -N2 "$tree/bin/quorvel" | tr -d ' \n')
case "$platform:$machine" in
  linux-x86_64:62|linux-aarch64:183) ;;
  *) die "$tree/bin/quorvel is not built for $platform (ELF machine $machine)" ;;
esac
# Test builds carry test-only code; nothing here may sign one.
refusal=$(bash "$(dirname "$0")/refuse-test-build.sh" "$tree/bin/quorvel" 2>&1) || die "$refusal"
# A release whose program reports another version would be offered again at
# every check once installed: the program itself must say this version.
reported=$(timeout 60 "$tree/bin/quorvel" --version </dev/null 2>/dev/null) ||
  die "$tree/bin/quorvel --version failed; make the release on a $platform machine"
[ "$reported" = "quorvel $version" ] ||
  die "the program in $tree reports '$reported', not 'quorvel $version'"
only "$tree" bin share
only "$tree/bin" quorvel
[ ! -e "$tree/share" ] || only "$tree/share" applications icons metainfo quorvel
odd=$(find "$tree" ! -type f ! -type d ! -type l -print -quit)
[ -z "$odd" ] || die "the tree holds something other than files, folders and links: $odd"
while IFS= read -r -d '' link; do
  [[ $(readlink "$link") != /* ]] || die "absolute symbolic link: $link"
done < <(find "$tree" -type l -print0)

top="quorvel-$version-$platform"
package="$top.tar.gz"
comment="quorvel $version $platform"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -a "$tree/." "$work/$top/"
mkdir -p "$work/$top/share/quorvel"
printf '%s\n' "$comment" >"$work/$top/share/quorvel/release"
chmod 0644 "$work/$top/share/quorvel/release"

# Reproducible: sorted names, no owners, one timestamp (SOURCE_DATE_EPOCH,
# else the date of the newest entry of debian/changelog, as Debian's own
# builds take it), modes without the builder's umask; hard links stored as
# files (the installer refuses them). The same tree and version give the
# same archive, signature and manifest.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  changelog=$(dirname "$0")/../../debian/changelog
  released=$(sed -n 's/^ -- .*>  //p' "$changelog" 2>/dev/null | head -1)
  if [[ -z $released ]] || ! SOURCE_DATE_EPOCH=$(date -d "$released" +%s 2>/dev/null); then
    die "set SOURCE_DATE_EPOCH (no debian/changelog to take the release date from)"
  fi
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is not a number of seconds"
export SOURCE_DATE_EPOCH
chmod -R u+rwX,go+rX,go-w "$work/$top"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  --hard-dereference --format=pax --pax-option=delete=atime,delete=ctime,exthdr.name=%d/PaxHeaders/%f \
  -C "$work" -cf - "$top" | gzip -n -9 >"$work/$package"

rm -f "$work/$package.minisig"
minisign -S -s "$key" -m "$work/$package" -x "$work/$package.minisig" -t "$comment" >/dev/null
if [ -n "$pubkey" ]; then
  minisign -V -q -p "$pubkey" -m "$work/$package" -x "$work/$package.minisig" ||
    die "the signature does not verify against $pubkey"
fi

mv "$work/$package" "$work/$package.minisig" "$out/"

"$python" - "$out/latest.json" "$version" "$platform" "${base_url%/}/$package" \
  "$out/$package.minisig" "$notes" "$manifest" <<'PY'
import base64, datetime, json, os, sys
dest, version, platform, url, sig_path, notes, existing = sys.argv[1:8]
with open(sig_path, "rb") as f:
    signature = base64.b64encode(f.read()).decode("ascii")
if existing:
    with open(existing, encoding="utf-8") as f:
        manifest = json.load(f)
    if manifest.get("version") != version:
        sys.exit(f"make-release: {existing} is for version {manifest.get('version')}, not {version}")
else:
    released = datetime.datetime.fromtimestamp(int(os.environ["SOURCE_DATE_EPOCH"]), datetime.timezone.utc)
    manifest = {"version": version, "notes": notes,
                "pub_date": released.strftime("%Y-%m-%dT%H:%M:%SZ"),
                "platforms": {}}
if notes:
    manifest["notes"] = notes
manifest.setdefault("platforms", {})[platform] = {"url": url, "signature": signature}
tmp = dest + ".tmp"
with open(tmp, "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=2, ensure_ascii=False)
    f.write("\n")
    f.flush()
    os.fsync(f.fileno())
os.replace(tmp, dest)
PY

echo "$out/$package"
echo "$out/$package.minisig"
echo "$out/latest.json"
