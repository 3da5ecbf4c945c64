#!/bin/bash
# The lane widths against each other in one go: the solid passes and the material updates of
# the Google Benchmarks at every width this CPU runs (medians of 5, pinned to one core), then
# the Taylor bar deck on 1 and 8 threads at the default widths (each kernel its own, the run's
# widest printed) and at one lane (wall clock).
#
#   bench/lanes.sh [-b build-folder] [-c core] [-t taylor-end-time]
#
# Timing is wall clock where the machine shares its cores: say how loaded it was (uptime).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build"
core=7
taylor_end=""
while getopts "b:c:t:" opt; do
    case $opt in
    b) build=$OPTARG ;;
    c) core=$OPTARG ;;
    t) taylor_end=$OPTARG ;;
    *) sed -n '2,8p' "$0"; exit 2 ;;
    esac
done
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
reps=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
taskset -c "$core" "$build/bench/bench_solid_linear" --benchmark_filter='BM_SolidPasses/type:2' \
    "${reps[@]}" 2>/dev/null | grep median || true
taskset -c "$core" "$build/bench/bench_material_update" --benchmark_filter='Hex8/' \
    "${reps[@]}" 2>/dev/null | grep median || true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deck="$work/taylor.k"
cp "$here/../tests/decks/benchmark/taylor.k" "$deck"
[[ -n $taylor_end ]] && sed -i "s/^term = .*/term = $taylor_end/" "$deck"
for threads in 1 8; do
    for lanes in 1 0; do
        sed "s/^\*END$/*SMP\n$threads\n*END/" "$deck" >"$work/run.k"
        mkdir -p "$work/out"
        args=(-i "$work/run.k" -o "$work/out")
        [[ $lanes != 0 ]] && args+=(--lanes "$lanes")
        start=$(date +%s.%N)
        "$build/bin/tervane" "${args[@]}" >"$work/log" 2>&1
        end=$(date +%s.%N)
        width=$(sed -n 's/.*SIMD lanes: *\([0-9]*\).*/\1/p' "$work/log" | head -1)
        awk -v s="$start" -v e="$end" -v t="$threads" -v w="$width" \
            'BEGIN {printf "taylor: %d threads, %s lanes: %.2f s\n", t, w, e - s}'
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
