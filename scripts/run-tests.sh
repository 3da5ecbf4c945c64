#!/usr/bin/env bash
# Runs the tests of a build folder and fails when they leave anything new in the source tree
# (git status) or in the folder they run in: every test keeps its files in a temporary folder
# of its own. Outside a git checkout only the working folder is checked.
#   scripts/run-tests.sh <build folder> [ctest arguments]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
work="$build/tests"

tree() { git -C "$root" status --porcelain --untracked-files=all 2>/dev/null || true; }
# The files the tests' working folder holds besides what CMake and CTest put there.
strays() {
    [ -d "$work" ] || return 0
    find "$work" -maxdepth 1 -type f ! -name '*.cmake' ! -name 'CTestTestfile.cmake' \
        ! -name 'Makefile' ! -name 'cmake_install.cmake' ! -name '*.so' ! -name 'test_*' \
        -newer "$stamp" -printf '%f\n' | sort
}

stamp="$(mktemp)"
trap 'rm -f "$stamp"' EXIT
before="$(tree)"
ctest --test-dir "$build" --output-on-failure "$@"
status=$?
after="$(tree)"
left="$(strays)"

if [ "$before" != "$after" ]; then
    echo "The tests changed the source tree (git status before and after):"
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed -n 's/^[<>] /  /p'
    status=1
fi
if [ -n "$left" ]; then
    echo "The tests left files in their working folder $work:"
    printf '  %s\n' $left
    status=1
fi
exit $status
