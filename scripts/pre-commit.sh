#!/usr/bin/env bash
# Optional git pre-commit hook: the fast part of the lint gate (format, shell
# and Python lint; no clang-tidy) over the files this commit adds or changes.
# It reads the working tree, so stage what you lint. Install it with
#   ln -s "$PWD/scripts/pre-commit.sh" "$(git rev-parse --git-path hooks)/pre-commit"
# and skip it once with `git commit --no-verify`.
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"
mapfile -t staged < <(git diff --cached --name-only --diff-filter=ACMR)
((${#staged[@]})) || exit 0
exec bash scripts/lint.sh --no-tidy "${staged[@]}"
