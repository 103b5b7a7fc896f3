#!/usr/bin/env bash
# Installs the .deb in a freshly bootstrapped Debian 12 root and starts the
# program there on a virtual display, to prove that the package's
# dependencies are complete. Needs root; downloads a minimal base system
# (about 100 MB with the program's dependencies) from the Debian mirror this
# machine's apt uses, so it is not part of the test suite.
#
#   sudo packaging/check-deb-in-clean-root.sh build/packages/quorvel_0.1.1_amd64.deb
#
# Options:
#   --root DIR   bootstrap into DIR (default: a new folder under /var/tmp);
#                an existing bootstrapped DIR is reused as it is
#   --keep       keep the root afterwards (default: removed when made here)
#   --out DIR    where the screenshot and logs go (default: current folder)
set -euo pipefail

die() { echo "check-deb-in-clean-root: $*" >&2; exit 1; }

deb="" root="" keep=0 out=$PWD
while (($#)); do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --out) out=$2; shift 2 ;;
    -*) die "unknown option $1" ;;
    *) deb=$1; shift ;;
  esac
done
[[ -n $deb && -f $deb ]] || die "usage: $0 [--root DIR] [--keep] [--out DIR] quorvel_<version>_<arch>.deb"
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"
deb=$(realpath "$deb")
mkdir -p "$out"
out=$(realpath "$out")

if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

# The Debian mirror this machine's apt already uses for bookworm (one-line or
# deb822 sources).
mirror=$(
  {
    grep -hE '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$3 == "bookworm" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
           { uri = ""; ok = 0
             for (i = 1; i <= NF; i++) {
               if ($i ~ /^URIs:/) { split($i, w, " "); uri = w[2] }
               if ($i ~ /^Suites:/ && $i ~ /[ ]bookworm([ ]|$)/) ok = 1 }
             if (ok && uri != "") print uri }' "$f"
    done
  } | head -1
)
[ -n "$mirror" ] || die "no bookworm mirror found in /etc/apt/sources.list*"

made_root=0
if [ -z "$root" ]; then
  root=$(mktemp -d /var/tmp/quorvel-clean-root.XXXXXX)
  made_root=1
fi
mkdir -p "$root"
root=$(realpath "$root")
[ "$root" != / ] || die "refusing / as the root"

# Everything mounted for the root lives in a private mount namespace, so it
# can neither propagate to this machine's /dev or /proc nor outlive the run.
if [ "${QUORVEL_CLEAN_ROOT_INNER:-}" != 1 ]; then
  status=0
  QUORVEL_CLEAN_ROOT_INNER=1 unshare --mount --propagation private -- \
    bash "$0" --root "$root" --out "$out" "$deb" || status=$?
  if ((made_root && !keep)); then
    # The namespace is gone with its mounts; check anyway before removing.
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
      echo "something is still mounted under $root; not removing it" >&2
    else
      rm -rf --one-file-system "$root"
    fi
  else
    echo "root kept in $root"
  fi
  exit "$status"
fi

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "bootstrapping Debian 12 (minbase) from $mirror into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    { tail -20 "$out/debootstrap.log" >&2; die "debootstrap failed (log: $out/debootstrap.log)"; }
fi

mount_in_root() {  # mount_in_root <type or "bind"> <source> <target in root>
  mkdir -p "$root$3"
  if [ "$1" = bind ]; then mount --bind "$2" "$root$3"; else mount -t "$1" "$2" "$root$3"; fi
}
# The root must be a mount point of its own: WebKit's sandbox (bubblewrap)
# remounts / and fails on a plain folder.
mount --bind "$root" "$root"
mount_in_root proc proc /proc
mount_in_root sysfs sysfs /sys
mount_in_root bind /dev /dev
mount_in_root bind /dev/pts /dev/pts
mount_in_root tmpfs tmpfs /dev/shm
mount_in_root tmpfs tmpfs /tmp
cp /etc/resolv.conf "$root/etc/resolv.conf"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
  PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

cp "$deb" "$root/tmp/"
name=$(basename "$deb")
in_root apt-get update -qq
# The package first and alone: its own dependencies must be enough.
echo "installing $name"
in_root apt-get install -y --no-install-recommends "/tmp/$name" >"$out/apt-install.log" 2>&1 ||
  { tail -30 "$out/apt-install.log" >&2; die "apt-get install of the package failed (log: $out/apt-install.log)"; }
# shellcheck disable=SC2016  # dpkg-query's own format fields
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' quorvel
# Then the tools that look at it (not needed by the program).
in_root apt-get install -y --no-install-recommends xvfb xdotool x11-utils x11-apps dbus-daemon \
  util-linux >>"$out/apt-install.log" 2>&1 || die "installing the test tools failed"

# The run: a virtual display, a session bus, and no network at all (not even
# loopback), so the program shows its offline screen and sends nothing.
cat >"$root/tmp/start.sh" <<'EOF'
set -u
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
Xvfb :42 -screen 0 1600x1000x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:42
for _ in $(seq 1 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
dbus-run-session -- quorvel >/tmp/quorvel.log 2>&1 &
app=$!
window=""
for _ in $(seq 1 1200); do
  window=$(xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
status=1
if [ -n "$window" ]; then
  status=0
  xwininfo -id "$window" | sed -n 's/^xwininfo: //p; s/^ *\(Width\|Height\|Map State\): */  \1: /p'
  xprop -id "$window" WM_CLASS
  # Give the local page a moment to paint before the screenshot.
  sleep 3
  xwd -root -silent >/tmp/screen.xwd
  # The program's process tree (this /proc also shows the host's processes).
  echo "processes started by the program:"
  tree=" $app "
  for _ in 1 2 3 4 5 6; do
    for p in /proc/[0-9]*; do
      read -r pid ppid < <(sed 's/^\([0-9]*\) (.*) [A-Za-z] \([0-9]*\) .*/\1 \2/' "$p/stat" 2>/dev/null) || continue
      [[ $tree == *" $ppid "* && $tree != *" $pid "* ]] && tree+="$pid "
    done
  done
  for pid in $tree; do cat "/proc/$pid/comm" 2>/dev/null; done | sort | uniq -c
else
  echo "no Quorvel window appeared" >&2
fi
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
exit "$status"
EOF
echo "starting quorvel in the clean root"
status=0
in_root unshare --net bash /tmp/start.sh || status=$?
cp "$root/tmp/quorvel.log" "$out/quorvel.log" 2>/dev/null || true
if [ -f "$root/tmp/screen.xwd" ]; then
  if command -v convert >/dev/null; then
    convert "xwd:$root/tmp/screen.xwd" "$out/clean-root-screen.png" && echo "screenshot: $out/clean-root-screen.png"
  else
    cp "$root/tmp/screen.xwd" "$out/clean-root-screen.xwd"
  fi
fi
if ((status)); then
  tail -30 "$out/quorvel.log" >&2 || true
  die "the program did not show its window (log: $out/quorvel.log)"
fi
echo "OK: $name installs in a clean Debian 12 root and shows its window"
