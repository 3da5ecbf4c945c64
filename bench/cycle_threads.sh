#!/bin/bash
# Whole-cycle cost of deck t1 (4,000 linear hexahedra, Johnson-Cook) on 1 and on 8 threads, in
# one go: runs the deck for a fixed number of cycles with each thread count and prints, per
# timing category of the run's timing report, microseconds per element-cycle and the speed-up
# against the first thread count. Also the seconds of set-up (the initialization category),
# cycle and output of each run, and the output category per state written.
#
#   bench/cycle_threads.sh [-c cycles] [-t "1 8"] [-b nx,ny,nz] [-s states] [-e tervane]
#
# -b replaces t1's 20 x 20 x 10 block, e.g. -b 50,50,40 for 100,000 elements. -s sets the
# result-state interval so that the run writes that many states besides the one at the start
# (-c 430 -s 100: a state every 4.3 cycles); without it the states keep t1's interval. Timing
# is wall clock: say how loaded the machine was (uptime) with the figures.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
exe="$here/../build/bin/tervane"
cycles=500
threads="1 8"
block=""
states=""
while getopts "c:t:b:s:e:" opt; do
    case $opt in
    c) cycles=$OPTARG ;;
    t) threads=$OPTARG ;;
    b) block=$OPTARG ;;
    s) states=$OPTARG ;;
    e) exe=$OPTARG ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
    esac
done
[[ -x $exe ]] || { echo "no program at $exe (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deck="$work/t1.k"
cp "$here/../tests/decks/benchmark/t1.k" "$deck"
if [[ -n $block ]]; then
    IFS=, read -r nx ny nz <<<"$block"
    sed -i "s/^dx *= .*/dx   = $nx/; s/^dy *= .*/dy   = $ny/; s/^dz *= .*/dz   = $nz/" "$deck"
fi
nx=$(sed -n 's/^dx *= *//p' "$deck"); ny=$(sed -n 's/^dy *= *//p' "$deck"); nz=$(sed -n 's/^dz *= *//p' "$deck")
elements=$((nx * ny * nz))

# The step of the deck (constant for t1 to 12 digits: the element step times the scale factor)
# from a run of one cycle; the end time is then cycles steps. The cycles a run made are read
# back from its dt.out. The states keep t1's interval (unless -s sets another), so that a run
# writes what t1 writes.
probe() { # deck end-time threads out-folder
    sed "s/^\[%term\]$/$2/; s/^\*END$/*SMP\n$3\n*END/" "$1" >"$4.k"
    mkdir -p "$4"
    "$exe" -i "$4.k" -o "$4" >"$4.log" 2>&1 || { cat "$4.log" >&2; exit 1; }
}
probe "$deck" 1.0e-9 1 "$work/probe"
scale=$(awk '/Time step scale factor/ {print $NF; exit}' "$work/probe/tervane.info")
dt=$(awk -v f="$scale" '!/^#/ && NF > 3 {printf "%.10e", $3 * f; exit}' "$work/probe/dt.out")
end=$(awk -v c="$cycles" -v dt="$dt" 'BEGIN {printf "%.3e", (c - 0.5) * dt}')
if [[ -n $states ]]; then
    interval=$(awk -v c="$cycles" -v dt="$dt" -v s="$states" 'BEGIN {printf "%.6e", c * dt / s}')
    sed -i "s|^\[%term/100\], |$interval, |" "$deck"
fi

echo "deck t1, $elements elements, $cycles cycles (dt $dt), on $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A cost
for n in $threads; do
    probe "$deck" "$end" "$n" "$work/run$n"
    states=$(find "$work/run$n" -name 'tervane_[0-9]*.trv' | wc -l)
    cost[$n,states]=$states
    made=$(awk '!/^#/ && NF > 13 {c = $14} END {print c}' "$work/run$n/dt.out")
    [[ $made == "$cycles" ]] || echo "note: the run on $n threads made $made cycles" >&2
    while IFS='|' read -r name seconds; do
        cost[$n,$name]=$seconds
    done < <(awk '/TIMING INFORMATION/ {on = 1; next}
                  on && NF == 0 {exit}
                  on {v = ($NF ~ /\)$/) ? $(NF - 1) : $NF; name = $0; sub(/ +[0-9.]+( +\(.*\))? *$/, "", name);
                      sub(/^ +/, "", name); print name "|" v}' "$work/run$n.log")
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

first=${threads%% *}
printf "%-26s" "us per element-cycle"
for n in $threads; do printf "%14s" "$n thr"; done
[[ $threads == *" "* ]] && printf "%12s" "speed-up"
echo
for name in "strains and rotations" "stress update" "internal forces" "external forces" \
    "acceleration" "time step calculation" "prescribed motion" "time integration" \
    "geometry functions" "miscellaneous" "initialization" "output" "cycle (total - init - output)" \
    "total time"; do
    printf "%-26s" "$name"
    last=""
    for n in $threads; do
        if [[ $name == cycle* ]]; then
            s=$(awk -v t="${cost[$n,total time]}" -v i="${cost[$n,initialization]}" -v o="${cost[$n,output]}" 'BEGIN {print t - i - o}')
        else
            s=${cost[$n,$name]:-0}
        fi
        us=$(awk -v s="$s" -v e="$elements" -v c="$cycles" 'BEGIN {printf "%.4f", s * 1e6 / (e * c)}')
        printf "%14s" "$us"
        [[ $n == "$first" ]] && base=$us
        last=$us
    done
    if [[ $threads == *" "* ]]; then
        awk -v a="$base" -v b="$last" 'BEGIN {if (b > 0) printf "%11.2fx", a / b; else printf "%12s", "-"}'
    fi
    echo
done
for n in $threads; do
    awk -v t="${cost[$n,total time]}" -v i="${cost[$n,initialization]}" -v o="${cost[$n,output]}" \
        -v n="$n" 'BEGIN { printf "seconds on %s thr: set-up %.3f, cycle %.3f, output %.3f, whole run %.3f\n", n, i, t - i - o, o, t }'
done
for n in $threads; do
    awk -v o="${cost[$n,output]}" -v s="${cost[$n,states]}" -v e="$elements" -v n="$n" 'BEGIN {
        if (s > 0) printf "output on %s thr: %d states, %.1f ms per state, %.3f us per element and state\n", n, s, o * 1e3 / s, o * 1e6 / (s * e) }'
done
