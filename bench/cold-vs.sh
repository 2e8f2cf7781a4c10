#!/usr/bin/env bash
# The harness against the minimal reader on a cold cache: before each run the
# page cache is written back and dropped (needs root), and the three commands
# take turns, round after round:
#   A  quorbit-bench TREE  (EXTRA options, if given)
#   B  quorbit-minreader --threads 64 TREE
#   C  quorbit-minreader --threads N TREE, N the threads the harness read on
# The harness's figure is the analysis as the user waits for it: its total
# line plus the name sort and the rows (milliseconds); the minimal reader's
# is the seconds it prints. Each run's figure is printed, then the medians
# and the medians of the ratios A/B and A/C taken round by round.
#   bench/cold-vs.sh [--warm] BUILD_DIR TREE [ROUNDS] [EXTRA...]
# With --warm nothing is dropped (no root needed): the three take turns on
# the cache as the runs before them left it; give the harness --threads N in
# EXTRA to compare on as many threads as the minimal reader's second run.
set -euo pipefail
warm=false
if [ "${1:-}" = --warm ]; then warm=true; shift; fi
build=$1 tree=$2 rounds=${3:-5}
shift $(($# < 3 ? $# : 3))
bench=$build/quorbit-bench min=$build/quorbit-minreader
if $warm; then
    cold() { :; }
else
    [ "$(id -u)" -eq 0 ] || { echo "cold-vs.sh: dropping the page cache needs root" >&2; exit 2; }
    cold() { sync; echo 3 > /proc/sys/vm/drop_caches; }
fi
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
a=() b=() c=() ab=() ac=()
for ((r = 1; r <= rounds; ++r)); do
    cold
    out=$("$bench" "$@" "$tree")
    ms=$(awk '/^total|^name sort|^rows  / { s += $(NF - 1) } END { printf "%.1f", s }' <<<"$out")
    threads=$(awk '/^threads/ { print $2 }' <<<"$out")
    cold
    m64=$("$min" --threads 64 "$tree" | awk '/^seconds/ { printf "%.1f", $2 * 1000 }')
    cold
    mn=$("$min" --threads "$threads" "$tree" | awk '/^seconds/ { printf "%.1f", $2 * 1000 }')
    a+=("$ms") b+=("$m64") c+=("$mn")
    ab+=("$(awk -v x="$ms" -v y="$m64" 'BEGIN { printf "%.3f", x / y }')")
    ac+=("$(awk -v x="$ms" -v y="$mn" 'BEGIN { printf "%.3f", x / y }')")
    echo "round $r: harness ${ms} ms ($threads threads), minreader 64 ${m64} ms, minreader $threads ${mn} ms," \
         "ratios ${ab[-1]} ${ac[-1]}"
done
echo "median: harness $(printf '%s\n' "${a[@]}" | median) ms, minreader 64 $(printf '%s\n' "${b[@]}" | median) ms," \
     "minreader N $(printf '%s\n' "${c[@]}" | median) ms"
echo "median ratio: harness/minreader64 $(printf '%s\n' "${ab[@]}" | median)," \
     "harness/minreaderN $(printf '%s\n' "${ac[@]}" | median)"
