#!/usr/bin/env bash
# Sets up and runs every test: the unit tests under ASan + UBSan, then the
# unit, WebKit and end-to-end tests of the test build (under Xvfb, a window
# manager and a private D-Bus session that the end-to-end harness starts).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup-deps.sh

jobs=$(nproc)

# Sanitizers: core and updates only (WebKit is not built for ASan here).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUORVEL_BUILD_APP=OFF -DQUORVEL_SANITIZE=ON -DQUORVEL_TEST_BUILD=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -L unit --output-on-failure -j "$jobs")

# The test build: the service on a fixed loopback port, local update endpoint allowed.
QUORVEL_URL=http://127.0.0.1:18765 cmake -S . -B build-test -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TEST_BUILD=ON >/dev/null
QUORVEL_URL=http://127.0.0.1:18765 cmake --build build-test -j "$jobs"
cd build-test
ctest --output-on-failure --timeout 600 -j 1 "$@"
