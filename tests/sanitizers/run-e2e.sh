#!/usr/bin/env bash
# Runs the end-to-end tests named below against a build of the whole program
# with ASan + UBSan (-DQUORVEL_SANITIZE=ON): start-up and second launches,
# the bridge commands, menus, keys given to the page first, deep links,
# downloads, the offline page (also after a failed load), an
# update with install and restart, quit, and the fault tests. Every
# sanitizer report of any process (the program, second launches, the
# restarted release) goes to a log file; one such file fails the run, also
# when the test itself passed.
#
# Usage: tests/sanitizers/run-e2e.sh <build folder> [extra ctest args]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift

subset=(
  'e2e\.test_spine\.StartTest\.'
  'e2e\.test_spine\.CloseAndQuitTest\.test_ctrl_q_quits_with_status_0$'
  'e2e\.test_bridge_commands\.CommandsTest\.'
  'e2e\.test_menu\.PageCommandTest\.test_each_page_command_reaches_a_bridge_page_once$'
  'e2e\.test_deep_links\.RunningTest\.test_a_second_launch_with_links_opens'
  'e2e\.test_downloads\.NamingTest\.test_free_names_numbered_names_and_untouched_existing_files$'
  'e2e\.test_downloads\.FailureTest\.'
  'e2e\.test_reload\.UnreachableTest\.test_offline_page_keeps_the_way_back'
  'e2e\.test_offline_card\.'
  'e2e\.test_page_keys\.'
  'e2e\.test_updates\.InstallTest\.test_restart_now_ends_in_order'
  'e2e\.test_faults\.(WindowStateFaultTest|ManyLaunchesTest|QuitDuringWorkTest)\.'
)
regex=$(IFS='|'; echo "${subset[*]}")

reports=$build/sanitizer-reports
rm -rf "$reports" "$build/tests/e2e/artifacts"
mkdir -p "$reports"
# Reports go to files (<kind>.<pid>), so a process whose exit status no test
# reads (a second launch, a killed program) is caught too.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=0:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

status=0
(cd "$build" && ctest --output-on-failure --timeout 600 -j 1 -R "$regex" "$@") || status=$?

shopt -s nullglob
# A report that reached standard error instead (UBSan's may) is in the
# program output the tests keep.
artifacts=$build/tests/e2e/artifacts
if [ -d "$artifacts" ]; then
  { grep -l -E 'runtime error:|ERROR: (Address|Leak)Sanitizer' -r "$artifacts" --include='*.stderr' || true; } |
    while read -r f; do cp "$f" "$reports/stderr.$(basename "$(dirname "$f")").$(basename "$f")"; done
fi
found=("$reports"/*)
if ((${#found[@]})); then
  for f in "${found[@]}"; do
    echo "=== sanitizer report: $(basename "$f")"
    head -n 80 "$f"
  done
  echo "sanitizer run: ${#found[@]} report(s)" >&2
  status=1
fi
exit "$status"
