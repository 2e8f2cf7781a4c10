#!/usr/bin/env bash
# Runs the harness of two builds in turn on one tree (warm cache), for each
# thread setting, and checks that their dumps are byte for byte the same.
#   bench/compare-builds.sh OLD_BENCH NEW_BENCH TREE [ROUNDS]
# OLD_BENCH/NEW_BENCH: paths to quorbit-bench of each build (for instance a
# `git worktree` of the previous commit built with -DQUORBIT_BENCH=ON).
set -euo pipefail
old=$1 new=$2 tree=$3 rounds=${4:-3}
for threads in default 1 2; do
    opt=(); [ "$threads" = default ] || opt=(--threads "$threads")
    for ((r = 1; r <= rounds; ++r)); do
        echo "old $threads: $("$old" "${opt[@]}" "$tree" 2>&1 | grep -E '^total' | tr -s ' ')"
        echo "new $threads: $("$new" "${opt[@]}" "$tree" 2>&1 | grep -E '^total' | tr -s ' ')"
    done
    if cmp -s <("$old" --dump "${opt[@]}" "$tree") <("$new" --dump "${opt[@]}" "$tree"); then
        echo "dump $threads: same"
    else
        echo "dump $threads: DIFFERENT"
    fi
done
