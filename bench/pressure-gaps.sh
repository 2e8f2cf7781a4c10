#!/usr/bin/env bash
# The longest stretch without a dispatch while the system is short of
# memory: before each run the tree's directories are read (so that what the
# system keeps of them fills the memory), then a process holds all but about
# HEADROOM_GB of the free memory, and the harness runs with --stalls 50.
# Builds take turns, round after round.
#   bench/pressure-gaps.sh TREE ROUNDS BENCH... (HEADROOM_GB=1 by default)
# The tree is read by the first build's quorbit-minreader. With KEEP=DIR
# each run's whole output is kept there, its stalls' stacks included.
set -euo pipefail
tree=$1 rounds=$2
shift 2
headroom=${HEADROOM_GB:-1}
reader=$(dirname "$1")/quorbit-minreader
keep=${KEEP:-}
[ -z "$keep" ] || mkdir -p "$keep"
hog=$(mktemp -d)/hog
cc -O2 -o "$hog" "$(dirname "$0")/memory-hog.c"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -f "$hog"' EXIT
for ((r = 1; r <= rounds; ++r)); do
    for bench in "$@"; do
        "$reader" "$tree" >/dev/null
        free_mb=$(awk '/^MemFree/ { print int($2 / 1024) }' /proc/meminfo)
        hold=$((free_mb - headroom * 1024))
        # What the system keeps of the tree may have taken it already.
        if [ "$hold" -gt 0 ]; then
            coproc HOG { exec "$hog" "$hold"; }
            pid=$HOG_PID
            read -r _ <&"${HOG[0]}"
        fi
        out=$("$bench" --stalls 50 "$tree" 2>&1)
        if [ -n "$pid" ]; then kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; fi
        [ -z "$keep" ] || printf '%s\n' "$out" > "$keep/round$r-$(echo "$bench" | tr / _).txt"
        echo "round $r $bench (${hold} MB held): $(grep -E '^longest gap' <<<"$out" | tr -s ' ')," \
             "$(grep -c '^stall' <<<"$out") stalls, $(grep '^stall' <<<"$out" | grep -c 'brk') in brk," \
             "walk $(awk '/^walk/ { print $2 }' <<<"$out") ms"
    done
done
