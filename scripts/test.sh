#!/usr/bin/env bash
# Sets up and runs every test: the lint gate, the unit tests under ASan +
# UBSan, then the unit, WebKit and end-to-end tests of the test build (under
# Xvfb, a window manager and a private D-Bus session that the end-to-end
# harness starts). Both builds treat warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Where the time goes: each phase's wall time and the CPU time of the
# processes it ran, printed as it ends and again as a table at the end.
phases=()
times_file=$(mktemp)
# CPU seconds of every process this shell has waited for. `times` runs in
# this shell itself: in a subshell it would count only that subshell's children.
children_cpu() {
  times >"$times_file"
  children_cpu_seconds=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) {
    split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] } printf "%d", t }' "$times_file")
}
children_cpu
phase_cpu_start=$children_cpu_seconds
phase_start=$SECONDS
phase() {
  local wall=$((SECONDS - phase_start)) cpu
  children_cpu
  cpu=$((children_cpu_seconds - phase_cpu_start))
  phases+=("$(printf '%-34s %5d s wall %6d s CPU' "$1" "$wall" "$cpu")")
  echo "test.sh: $1 took ${wall} s (${cpu} s CPU)"
  phase_start=$SECONDS
  phase_cpu_start=$children_cpu_seconds
}
trap 'rm -f "$times_file"; printf "test.sh: %s\n" "${phases[@]}"' EXIT

bash scripts/setup-deps.sh
phase "packages"

# The lint gate first: format, clang-tidy, shell and Python lint.
bash scripts/lint.sh
phase "lint"

jobs=$(nproc)

# Sanitizers: core and updates only (WebKit is not built for ASan here).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUORVEL_BUILD_APP=OFF -DQUORVEL_SANITIZE=ON -DQUORVEL_TEST_BUILD=OFF -DQUORVEL_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
phase "sanitized unit build"
# Every test runs with the clone's siblings hidden (scripts/within-clone.sh),
# so one that reads outside the repository fails here, not in a fresh clone.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$root/scripts/within-clone.sh" ctest -L unit --output-on-failure -j "$jobs")
phase "sanitized unit tests"

# Every fuzz target for a short, bounded time (fuzz/README.md runs them longer).
bash scripts/fuzz.sh
phase "fuzz targets"

# The test build's update checks never leave this machine: they go to
# 127.0.0.1:18766, where only an update test starts a server. Its signing key
# pair, test CA and server certificate are made once and kept; the certificate
# (valid two days) is renewed before it runs out, the key pair never changes
# (its public half is compiled in).
update_dir=$root/build-test/update-test
mkdir -p "$update_dir"
key_size() { stat -c %s "$update_dir/minisign.pub" 2>/dev/null || echo 0; }
# A key id with leading zero digits makes a shorter key file than the build accepts.
while [ ! -s "$update_dir/minisign.key" ] || [[ $(key_size) != 11[23] ]]; do
  minisign -G -W -f -p "$update_dir/minisign.pub" -s "$update_dir/minisign.key" >/dev/null
done
if ! [ -s "$update_dir/server.key" ] ||
   ! openssl x509 -checkend 86400 -noout -in "$update_dir/ca.pem" >/dev/null 2>&1 ||
   ! openssl x509 -checkend 86400 -noout -in "$update_dir/server.pem" >/dev/null 2>&1; then
  bash tests/updates/make-test-pki.sh "$update_dir"
fi

# The test build: the service on a fixed loopback port, local update endpoint allowed.
test_build=(
  -DQUORVEL_TEST_BUILD=ON
  -DQUORVEL_UPDATE_PUBKEY_FILE="$update_dir/minisign.pub"
  -DQUORVEL_TEST_UPDATE_ENDPOINT=https://127.0.0.1:18766/desktop/latest.json
  -DQUORVEL_TEST_UPDATE_CA_FILE="$update_dir/ca.pem"
  -DQUORVEL_TEST_UPDATE_SECRET_KEY="$update_dir/minisign.key"
  -DQUORVEL_TEST_UPDATE_SERVER_CERT="$update_dir/server.pem"
  -DQUORVEL_TEST_UPDATE_SERVER_KEY="$update_dir/server.key"
)
QUORVEL_URL=http://127.0.0.1:18765 cmake -S . -B build-test -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON "${test_build[@]}" >/dev/null
QUORVEL_URL=http://127.0.0.1:18765 cmake --build build-test -j "$jobs"
phase "test build"
(cd build-test && "$root/scripts/within-clone.sh" ctest --output-on-failure --timeout 600 -j 1 "$@")
phase "unit, WebKit and end-to-end tests"

# The whole program built with ASan + UBSan (the system's GTK and WebKitGTK as
# they are) through a subset of the end-to-end suite; any sanitizer report
# fails the run (tests/sanitizers/README.md).
QUORVEL_URL=http://127.0.0.1:18765 cmake -S . -B build-san -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON "${test_build[@]}" >/dev/null
QUORVEL_URL=http://127.0.0.1:18765 cmake --build build-san -j "$jobs"
phase "sanitized program build"
"$root/scripts/within-clone.sh" bash tests/sanitizers/run-e2e.sh build-san
phase "sanitized end-to-end subset"
