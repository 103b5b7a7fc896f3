#!/usr/bin/env bash
# Benchmark: quorvel beside Chromium --app and a minimal WebKitGTK program
# (both compositing modes) on the same local page, in one run.
#
#   bash bench/run.sh [--quick] [--runs N] [--pages small,dashboard] [--programs a,b,...]
#                     [--extras hidden,soak] [--settle S] [--idle S] [--profile] [--cold-session]
#
# --quick is the documented subset (under 10 minutes): 1 round of quorvel,
# Chromium and the NEVER floor on both pages, cold and warm, and quorvel's
# hand-off, hidden-window and working-day runs in full.
# Later options override it (--quick --runs 3). `bench.py --help` lists every option.
#
# Programs: quorvel, chromium, minimal-never, minimal-default (the default
# set), and steps-<letters>: the minimal program plus some of quorvel's
# start-up steps (see bench/startup_steps.c), to see where quorvel's start
# time goes, e.g. --programs minimal-never,steps-s,steps-sa,steps-saf,steps-safucdm,quorvel
# --profile records every run with perf (figures then include perf's cost).
# --marks measures quorvel with start-up marks added by bench/startup_marks.py (in
# build-bench-patched/) and the minimal program built with -DBENCH_MARKS: both
# print start-up marks, and results.md gets each one's median timeline.
# --patch FILE (repeatable) measures quorvel with FILE applied to a copy of
# the tree (a candidate change; compare with a run without it, e.g. with
# --out build-bench/candidate).
#
# Installs Chromium (Debian's chromium) and the X headers for xwatch if missing, builds quorvel in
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

marks=0
patches=()
args=()
while (($#)); do
  case $1 in
    --marks) marks=1 ;;
    --patch) patches+=("$(realpath "$2")"); shift ;;
    --quick) args+=(--runs 1 --programs "quorvel,chromium,minimal-never" --handoffs 3) ;;
    *) args+=("$1") ;;
  esac
  shift
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

bash scripts/setup-deps.sh
missing=()
command -v chromium >/dev/null || missing+=(chromium)
pkg-config --exists x11 xdamage || missing+=(libx11-dev libxdamage-dev)
if ((${#missing[@]})); then
  echo "bench: installing ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

mkdir -p "$build"
quorvel=$build/src/app/quorvel
mark_flags=()
if ((${#patches[@]} || marks)); then
  # The same sources with the patches applied (the marks, a candidate
  # change), in a copy of the working tree.
  patched=$root/build-bench-patched
  rm -rf "$patched/tree"
  mkdir -p "$patched/tree"
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$patched/tree"
  for patch in "${patches[@]}"; do
    # Outside any repository (the copy lies inside ours), git apply patches the
    # copy's files instead of skipping them as paths of the enclosing repository.
    (cd "$patched/tree" && GIT_CEILING_DIRECTORIES="$patched" git apply "$patch") ||
      { echo "bench: $patch did not apply" >&2; exit 1; }
  done
  if ((marks)); then
    python3 "$root/bench/startup_marks.py" "$patched/tree"
    mark_flags=(-DBENCH_MARKS)
  fi
  QUORVEL_URL=http://127.0.0.1:$port cmake -S "$patched/tree" -B "$patched/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
  QUORVEL_URL=http://127.0.0.1:$port cmake --build "$patched/build" --target quorvel -j 2
  quorvel=$patched/build/src/app/quorvel
else
  # quorvel as shipped, except that its service is the bench server.
  QUORVEL_URL=http://127.0.0.1:$port cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
  QUORVEL_URL=http://127.0.0.1:$port cmake --build "$build" --target quorvel -j 2
fi

# The floor, and the floor with quorvel's start-up steps one by one, with the
# distribution's usual optimisation.
read -ra webkit_flags <<<"$(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)"
for program in minimal_webkit startup_steps; do
  cc -O2 -g -Wall -Wextra "${mark_flags[@]}" -o "$build/$program" "bench/$program.c" \
    "${webkit_flags[@]}"
done
# First pixel and window closing, from the X server's side.
read -ra x11_flags < <(pkg-config --cflags --libs x11 xdamage)
cc -O2 -g -Wall -Wextra -o "$build/xwatch" bench/xwatch.c "${x11_flags[@]}"

bench=(/usr/bin/python3 "$root/bench/bench.py" --quorvel "$quorvel"
  --minimal "$build/minimal_webkit" --chromium "$(command -v chromium)"
  --steps "$build/startup_steps" --xwatch "$build/xwatch" --project "$root"
  --port "$port" --out "$out" "${args[@]}")

# A network namespace with loopback only, and a private /tmp/.X11-unix so
# that no other X server or test on this machine shares our display's socket
# (the sandboxed web process reaches the display through /tmp/.X11-unix; the
# abstract socket is private to the network namespace). Only that folder is
# hidden, so a checkout under /tmp stays visible. As root directly, otherwise
# in a user namespace (needs unprivileged user namespaces).
if [ ! -d /tmp/.X11-unix ]; then mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; fi
isolate=(unshare --net --mount --propagation private)
if ! "${isolate[@]}" true 2>/dev/null; then
  isolate=(unshare --user --map-root-user --net --mount --propagation private)
  "${isolate[@]}" true 2>/dev/null ||
    { echo "bench: cannot make a network namespace (run as root or enable user namespaces)" >&2; exit 1; }
fi
"${isolate[@]}" -- bash -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && ip link set lo up && exec "$@"' \
  bench "${bench[@]}"
