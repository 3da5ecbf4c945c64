#!/usr/bin/env bash
# Runs a fuzz target for a given time (seconds). The corpus of each target lives in the build
# folder and grows from run to run. New faults land in <build>/fuzz-findings-<target> as
# crash-*, timeout-*, leak-* or oom-* files: each belongs in tests/decks/fuzz/<target> once
# mended, where the tests read it and the next run takes it as a seed.
#   scripts/fuzz.sh <build folder> <seconds> [jobs] [target]
# Targets: command_reader (default; seeded with every deck of tests/decks),
# continuation_database (edits of a genuine database and archive pair; see its source),
# binary_include (edits of a genuine state file; see its source), parser_deck (the newer
# parser on a deck and its include, seeded with the decks) and binary_mesh (the .tbm import,
# seeded with a unit cube).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
jobs="${3:-1}"
name="${4:-command_reader}"
target="$build/${name}_fuzz"
corpus="$build/fuzz-corpus-$name"
findings="$build/fuzz-findings-$name"
work="$build/fuzz-work-$name"
mkdir -p "$corpus" "$findings" "$work"

options=(-artifact_prefix="$findings/" -max_total_time="$seconds" -timeout=10
         -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1)
case "$name" in
command_reader)
    # Seeds: the decks of the tests, each under a name of its own; not the benchmark models, whose
    # meshes take longer to build under the sanitizers than the hang limit.
    while IFS= read -r -d '' deck; do
        seed="seed-$(echo "${deck#"$root"/tests/decks/}" | tr '/' '_')"
        cp -f "$deck" "$corpus/$seed"
    done < <(find "$root/tests/decks" -type f -not -path "*/fuzz/continuation_database/*" \
                 -not -path "*/fuzz/binary_include/*" \
                 -not -path "*/benchmark/*" -print0)
    # A dictionary of the reader's words: keywords from the keyword table, the directives and
    # the separator of the second file.
    dict="$build/command_reader.dict"
    {
        grep -o '{[0-9]*, "[A-Z0-9_]*"' "$root/engine/input/keyword_table.cpp" |
            sed 's/.*"\(.*\)"/"*\1"/' | sort -u
        grep -rhno '"~[a-z_]*' "$root/engine/input" | sed 's/.*"\(.*\)/"\1"/' | sort -u
        printf '"%s"\n' '##INCLUDED_FILE##' '*INCLUDE' 'inc.k' '%' '[' ']' 'fcn' 'fld' '{' '}' '&&'
    } > "$dict"
    # Inputs of a few kilobytes cover every command.
    options+=(-dict="$dict" -max_len=8192)
    ;;
continuation_database)
    # Seeds: the kept findings, and the genuine pair as it is (an empty edit list) and with its
    # checksums made to match (which changes nothing).
    if [ -d "$root/tests/decks/fuzz/continuation_database" ]; then
        cp -f "$root"/tests/decks/fuzz/continuation_database/* "$corpus/" 2>/dev/null || true
    fi
    : > "$corpus/seed-genuine"
    printf '\003' > "$corpus/seed-checksums"
    # The reader says on standard error why it refuses a file: closed for the target, while
    # libFuzzer and the sanitizers report on a copy of it.
    options+=(-max_len=4096 -close_fd_mask=2)
    ;;
binary_include)
    # Seeds: the kept findings, the genuine state file as it is (an empty edit list) and cut
    # after its kind record.
    if [ -d "$root/tests/decks/fuzz/binary_include" ]; then
        cp -f "$root"/tests/decks/fuzz/binary_include/* "$corpus/" 2>/dev/null || true
    fi
    : > "$corpus/seed-genuine"
    printf '\000\003\014\000\000\000\000\000' > "$corpus/seed-cut"
    options+=(-max_len=4096)
    ;;
parser_deck)
    # Seeds: the decks of the tests, as for the classic reader, and the same dictionary with the
    # line that starts the second file.
    while IFS= read -r -d '' deck; do
        seed="seed-$(echo "${deck#"$root"/tests/decks/}" | tr '/' '_')"
        cp -f "$deck" "$corpus/$seed"
    done < <(find "$root/tests/decks" -type f -name '*.k' -not -path "*/benchmark/*" -print0)
    dict="$build/parser_deck.dict"
    {
        grep -o '{[0-9]*, "[A-Z0-9_]*"' "$root/engine/input/keyword_table.cpp" |
            sed 's/.*"\(.*\)"/"*\1"/' | sort -u
        grep -rhno '"~[a-z_]*' "$root/engine/input" | sed 's/.*"\(.*\)/"\1"/' | sort -u
        printf '"%s"\n' '---include---' '*INCLUDE' 'inc.k' '%' '[' ']' '{' '}' '&&'
    } > "$dict"
    options+=(-dict="$dict" -max_len=8192)
    ;;
binary_mesh)
    # Seeds: the kept findings and a genuine mesh: the unit cube's eight nodes and one linear
    # hexahedron, uncompressed (the target reads every input as a .tbm file).
    if [ -d "$root/tests/decks/fuzz/binary_mesh" ]; then
        cp -f "$root"/tests/decks/fuzz/binary_mesh/* "$corpus/" 2>/dev/null || true
    fi
    python3 - "$corpus/seed-cube" <<'PY'
import struct, sys
head = b"TBM#" + bytes([1, 0]) + bytes(18)
nodes = b"".join(struct.pack("<ifff", k + 1, x, y, z) for k, (x, y, z) in enumerate(
    [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]))
block = lambda kind, etype, data, count: struct.pack("<BB2xIQI4x", kind, etype, len(data),
                                                      len(data), count) + data
hexa = struct.pack("<10i", 1, 1, *range(1, 9))
open(sys.argv[1], "wb").write(head + block(0, 0, nodes, 8) + block(1, 2, hexa, 1))
PY
    options+=(-max_len=4096)
    ;;
*)
    echo "unknown fuzz target: $name" >&2
    exit 2
    ;;
esac

cd "$work"
# One core unless asked: other work shares the machine. A target run past 10 s is a hang, past
# 2 GB unbounded memory.
# One job runs in the foreground; more run as libFuzzer jobs, each with its log in $work.
if [ "$jobs" -gt 1 ]; then
    options+=(-jobs="$jobs" -workers="$jobs")
fi
exec "$target" "$corpus" "${options[@]}"
