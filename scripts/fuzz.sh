#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan) and runs
# each for a bounded time: FUZZ_SECONDS (default 20) per target, or the
# targets named as arguments. Any crash, sanitizer report or broken property
# fails the run; the input that did it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-20}
jobs=${JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_APP=OFF -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(url_fuzz paths_fuzz text_fuzz manifest_fuzz semver_minisign_fuzz
           window_state_fuzz desktop_commands_fuzz install_fuzz)
fi

mkdir -p build-fuzz/artifacts
failed=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  # New inputs go to the build folder's copy; the seeds in the tree stay as they are.
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  echo "fuzz: $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
       "$work" "$root/fuzz/corpus/$name" >"build-fuzz/artifacts/$name.log" 2>&1; then
    tail -n 40 "build-fuzz/artifacts/$name.log"
    failed+=("$target")
  else
    grep -E '^Done [0-9]+ runs' "build-fuzz/artifacts/$name.log" || true
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (inputs in build-fuzz/artifacts/)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, no failure"
