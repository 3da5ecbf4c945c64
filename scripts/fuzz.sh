#!/usr/bin/env bash
# Runs the command-reader fuzz target for a given time (seconds). The corpus lives in the
# build folder and grows from run to run; it is seeded with every deck of tests/decks, where
# the decks that the fuzzer found faults with are kept as well. New faults land in
# <build>/fuzz-findings as crash-*, timeout-*, leak-* or oom-* files: each belongs in
# tests/decks/fuzz once mended.
#   scripts/fuzz.sh <build folder> <seconds> [jobs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
jobs="${3:-1}"
target="$build/command_reader_fuzz"
corpus="$build/fuzz-corpus"
findings="$build/fuzz-findings"
work="$build/fuzz-work"
mkdir -p "$corpus" "$findings" "$work"

# Seeds: the decks of the tests, each under a name of its own.
while IFS= read -r -d '' deck; do
    name="seed-$(echo "${deck#"$root"/tests/decks/}" | tr '/' '_')"
    cp -f "$deck" "$corpus/$name"
done < <(find "$root/tests/decks" -type f -print0)

# A dictionary of the reader's words: keywords from the keyword table, the directives and
# the separator of the second file.
dict="$build/command_reader.dict"
{
    grep -o '{[0-9]*, "[A-Z0-9_]*"' "$root/engine/input/keyword_table.cpp" |
        sed 's/.*"\(.*\)"/"*\1"/' | sort -u
    grep -rhno '"~[a-z_]*' "$root/engine/input" | sed 's/.*"\(.*\)/"\1"/' | sort -u
    printf '"%s"\n' '##INCLUDED_FILE##' '*INCLUDE' 'inc.k' '%' '[' ']' 'fcn' 'fld' '{' '}' '&&'
} > "$dict"

cd "$work"
# One core unless asked: other work shares the machine. Inputs of a few kilobytes cover every
# command; a run of the reader past 10 s is a hang, past 2 GB unbounded memory.
options=(-dict="$dict" -artifact_prefix="$findings/" -max_total_time="$seconds" -max_len=8192
         -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1)
# One job runs in the foreground; more run as libFuzzer jobs, each with its log in $work.
if [ "$jobs" -gt 1 ]; then
    options+=(-jobs="$jobs" -workers="$jobs")
fi
exec "$target" "$corpus" "${options[@]}"
