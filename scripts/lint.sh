#!/usr/bin/env bash
# The lint gate: clang-format (check only), clang-tidy (.clang-tidy), shellcheck
# and flake8 (.flake8) over the files git tracks. Runs every tool, names what
# each found, and exits 1 if any found something.
#
# Usage: scripts/lint.sh [--no-tidy] [FILE…]
#   --no-tidy  skip clang-tidy (it needs a configured build and takes minutes)
#   FILE…      lint only these files (as the pre-commit hook does)
# clang-tidy uses build-lint/, configured here as a test build so that the
# test-only sources are seen too; nothing is compiled. Its findings are errors
# (.clang-tidy); the full output stays in build-lint/clang-tidy.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tidy=1
if [[ ${1:-} == --no-tidy ]]; then
  tidy=0
  shift
fi

if (($#)); then
  mapfile -t files < <(printf '%s\n' "$@")
else
  mapfile -t files < <(git ls-files)
fi

cxx=() shell=() python=()
for f in "${files[@]}"; do
  [[ -f $f ]] || continue
  case "$f" in
    src/core/poison/*) ;;  # stand-ins for GTK headers, named after them on purpose
    *.c | *.cpp | *.h) cxx+=("$f") ;;
    *.sh) shell+=("$f") ;;
    *.py) python+=("$f") ;;
    *)
      # Extension-less scripts such as .ci/run.
      if head -n1 "$f" | grep -qE '^#!.*\b(ba)?sh\b'; then shell+=("$f"); fi
      ;;
  esac
done

failed=()

if ((${#cxx[@]})); then
  echo "lint: clang-format (${#cxx[@]} files)"
  clang-format --dry-run -Werror "${cxx[@]}" || failed+=(clang-format)
fi

if ((${#shell[@]})); then
  echo "lint: shellcheck (${#shell[@]} files)"
  shellcheck -x "${shell[@]}" || failed+=(shellcheck)
fi

if ((${#python[@]})); then
  echo "lint: flake8 (${#python[@]} files)"
  flake8 "${python[@]}" || failed+=(flake8)
fi

# clang-tidy looks at translation units; headers are checked through them.
units=()
for f in "${cxx[@]}"; do
  case "$f" in
    bench/*.c) ;;  # built by bench/run.sh outside CMake: no compile command
    fuzz/*) ;;     # built only by a clang build with QUORVEL_FUZZ (scripts/fuzz.sh)
    *.c | *.cpp) units+=("$f") ;;
  esac
done
if ((tidy && ${#units[@]})); then
  build=$root/build-lint
  # Configured like the test command's build, so the end-to-end update helpers
  # are seen too. Only the compile commands are used: the update test files
  # are never read, so /dev/null stands in for them.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_TEST_BUILD=ON \
    -DQUORVEL_TEST_UPDATE_ENDPOINT=https://127.0.0.1:18766/desktop/latest.json \
    -DQUORVEL_TEST_UPDATE_CA_FILE=/dev/null -DQUORVEL_TEST_UPDATE_SECRET_KEY=/dev/null \
    -DQUORVEL_TEST_UPDATE_SERVER_CERT=/dev/null -DQUORVEL_TEST_UPDATE_SERVER_KEY=/dev/null \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  # Without a compile command clang-tidy guesses the flags and reports
  # nonsense; name such files instead.
  mapfile -t uncompiled < <(python3 - "$build/compile_commands.json" "$root" "${units[@]}" <<'PY'
import json, os, sys
known = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for unit in sys.argv[3:]:
    if os.path.realpath(os.path.join(sys.argv[2], unit)) not in known:
        print(unit)
PY
  )
  if ((${#uncompiled[@]})); then
    echo "lint: no compile command in any build for: ${uncompiled[*]}" >&2
    failed+=(clang-tidy)
  fi
  echo "lint: clang-tidy (${#units[@]} files)"
  if ! printf '%s\n' "${units[@]}" |
    xargs -d '\n' -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$build/clang-tidy.log" 2>&1; then
    grep -vE '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^$' \
      "$build/clang-tidy.log" >&2 || true
    failed+=(clang-tidy)
  fi
fi

if ((${#failed[@]})); then
  echo "lint: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "lint: clean"
