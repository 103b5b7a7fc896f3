#!/usr/bin/env bash
# Refuses a test build of the program: exits 1 with the reason when PROGRAM
# was configured with -DQUORVEL_TEST_BUILD=ON, 0 otherwise.
#   refuse-test-build.sh PROGRAM
# A test build carries test-only code (the page probe on the session bus, a
# local update endpoint and CA), so neither a release (make-release.sh) nor
# a package (debian/rules) may ship one. The program's own bytes decide, not
# a file beside it or a setting: every test build has the words below
# compiled in (src/app/application.cpp prints them in its --version), and no
# other build holds them. Reading the bytes needs no display and works for a
# program built for another machine.
set -euo pipefail

program=${1:?usage: refuse-test-build.sh PROGRAM}
notice='test build, not for release'
[ -f "$program" ] || { echo "refuse-test-build: $program is missing" >&2; exit 1; }
if LC_ALL=C grep -qaF "$notice" "$program"; then
  echo "$program is a test build (configured with -DQUORVEL_TEST_BUILD=ON, its --version says" \
    "\"$notice\"): it carries test-only code and is never released or packaged;" \
    "build it again without QUORVEL_TEST_BUILD" >&2
  exit 1
fi
