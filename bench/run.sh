#!/usr/bin/env bash
# Benchmark: quorvel beside Chromium --app and a minimal WebKitGTK program
# (both compositing modes) on the same local page, in one run.
#
#   bash bench/run.sh [--runs N] [--settle S] [--idle S] [--programs a,b,...] [--profile]
#                     [--cold-session]
#
# Programs: quorvel, chromium, minimal-never, minimal-default (the default
# set), and steps-<letters>: the minimal program plus some of quorvel's
# start-up steps (see bench/startup_steps.c), to see where quorvel's start
# time goes, e.g. --programs minimal-never,steps-s,steps-sa,steps-saf,steps-safucdm,quorvel
# --profile records every run with perf (figures then include perf's cost).
#
# Installs Chromium (Debian's chromium) if missing, builds quorvel in
# build-bench/ with the bench server compiled in as its service, builds the
# minimal program, then measures everything in a network namespace of its
# own where only loopback exists: no program can reach anything else, and
# the bench server's port cannot collide with anything on this machine.
# Results: build-bench/bench/results.md (medians, ratios) and results.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

port=18790
build=$root/build-bench
out=$build/bench

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

bash scripts/setup-deps.sh
if ! command -v chromium >/dev/null; then
  echo "bench: installing chromium" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq chromium >/dev/null
fi

# quorvel as shipped, except that its service is the bench server.
QUORVEL_URL=http://127.0.0.1:$port cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
QUORVEL_URL=http://127.0.0.1:$port cmake --build "$build" --target quorvel -j "$(nproc)"

# The floor, and the floor with quorvel's start-up steps one by one, with the
# distribution's usual optimisation.
for program in minimal_webkit startup_steps; do
  cc -O2 -g -Wall -Wextra -o "$build/$program" "bench/$program.c" \
    $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
done

bench=(/usr/bin/python3 "$root/bench/bench.py" --quorvel "$build/src/app/quorvel"
  --minimal "$build/minimal_webkit" --chromium "$(command -v chromium)"
  --steps "$build/startup_steps" --project "$root"
  --port "$port" --out "$out" "$@")

# A network namespace with loopback only, and a private /tmp so that no
# other X server or test on this machine shares our display's socket (the
# sandboxed web process reaches the display through /tmp/.X11-unix). As root
# directly, otherwise in a user namespace (needs unprivileged user namespaces).
isolate=(unshare --net --mount --propagation private)
if ! "${isolate[@]}" true 2>/dev/null; then
  isolate=(unshare --user --map-root-user --net --mount --propagation private)
  "${isolate[@]}" true 2>/dev/null ||
    { echo "bench: cannot make a network namespace (run as root or enable user namespaces)" >&2; exit 1; }
fi
"${isolate[@]}" -- bash -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && ip link set lo up && exec "$@"' \
  bench "${bench[@]}"
