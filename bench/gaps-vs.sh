#!/usr/bin/env bash
# The longest stretch without a dispatch, and the peak memory a directory,
# of two builds' harnesses run in turn on one tree (warm or as the cache
# stands), a first run and a second run (--again) each round.
#   bench/gaps-vs.sh OLD_BENCH NEW_BENCH TREE [ROUNDS]
# Prints one line a run: build, first/second, the longest gap in ms, the
# dispatch it ended at, and the bytes a directory.
set -euo pipefail
old=$1 new=$2 tree=$3 rounds=${4:-3}
run() {
    local name=$1 bench=$2 kind=$3
    local opt=()
    [ "$kind" = second ] && opt=(--again)
    "$bench" "${opt[@]}" "$tree" 2>/dev/null |
        awk -v n="$name" -v k="$kind" '/^longest gap/ {gap = $3; at = $10} /^per dir/ {dir = $3}
            END {printf "%s %-6s gap %7.1f ms at %-9s %s bytes/dir\n", n, k, gap, at, dir}'
}
for ((r = 1; r <= rounds; ++r)); do
    for kind in first second; do
        run old "$old" "$kind"
        run new "$new" "$kind"
    done
done
