#!/usr/bin/env bash
# Runs a command on a private Xvfb display inside a private D-Bus session.
# Xvfb picks a free display number itself (-displayfd), so parallel runs on
# one machine never collide.
set -euo pipefail

tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

mkfifo "$tmp/display"
exec 4<>"$tmp/display"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t 30 display <&4; then
  echo "Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
exec 4<&-

export DISPLAY=":$display"
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1 GTK_A11Y=none
# WebKit's cache and data folders for this run only.
export XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"

dbus-run-session -- "$@"
