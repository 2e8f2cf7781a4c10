#!/usr/bin/env bash
# Commands on a cold cache in turn: before each run the page cache is written
# back and dropped (needs root); every round runs each command once, in the
# order given. Prints each run's wall time (the whole process, milliseconds),
# then each command's median and the median of its ratio to the first
# command, taken round by round.
#   bench/cold-turns.sh ROUNDS 'COMMAND A' 'COMMAND B' ...
set -euo pipefail
rounds=$1
shift
[ "$(id -u)" -eq 0 ] || { echo "cold-turns.sh: dropping the page cache needs root" >&2; exit 2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
n=$#
declare -A ms
for ((r = 1; r <= rounds; ++r)); do
    line="round $r:"
    for ((k = 1; k <= n; ++k)); do
        sync
        echo 3 > /proc/sys/vm/drop_caches
        start=$(date +%s%N)
        eval "${!k}" >/dev/null
        ms[$k,$r]=$(( ($(date +%s%N) - start) / 1000000 ))
        line+=" ${ms[$k,$r]}"
    done
    echo "$line"
done
for ((k = 1; k <= n; ++k)); do
    med=$(for ((r = 1; r <= rounds; ++r)); do echo "${ms[$k,$r]}"; done | median)
    ratio=$(for ((r = 1; r <= rounds; ++r)); do awk -v x="${ms[$k,$r]}" -v y="${ms[1,$r]}" 'BEGIN { print x / y }'; done | median)
    echo "median ${med} ms, ratio to the first ${ratio}: ${!k}"
done
