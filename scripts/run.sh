#!/usr/bin/env bash
# Sets up, builds and runs the shell against the bundled demo service
# (demo/server.py on 127.0.0.1:8780). The demo service stops when the shell exits.
#   bash scripts/run.sh            on a desktop
#   xvfb-run -a bash scripts/run.sh   without one
set -euo pipefail
cd "$(dirname "$0")/.."

port=8780
service_url="http://127.0.0.1:$port"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it on a desktop, or in a virtual display: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi

bash scripts/setup-deps.sh

# The service URL is compiled in; build-demo always points at the demo service.
QUORVEL_URL=$service_url cmake -S . -B build-demo -G Ninja -DQUORVEL_BUILD_TESTS=OFF >/dev/null
QUORVEL_URL=$service_url cmake --build build-demo --target quorvel -j "$(nproc)"

python3 demo/server.py --port "$port" --quiet &
demo_pid=$!
# shellcheck disable=SC2317  # run by the EXIT trap
stop_demo() {
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
}
trap stop_demo EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Wait until the demo answers (or has given up, e.g. on a busy port).
for _ in $(seq 1 100); do
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    echo "run.sh: the demo service did not start (is port $port in use?)" >&2
    exit 1
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    break
  fi
  sleep 0.1
done

# One instance per session bus: without a session (a bare xvfb-run), give the
# shell a private one that ends with it.
launcher=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  launcher=(dbus-run-session --)
fi

echo "run.sh: Quorvel against $service_url/dashboard (quit with Ctrl+Q)" >&2
status=0
"${launcher[@]}" build-demo/src/app/quorvel "$@" || status=$?
exit "$status"
