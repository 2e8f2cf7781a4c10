#!/usr/bin/env bash
# Every figure the reading and the Results page are judged by, in one go, on
# the trees below TREES (never part of the project; made this way):
#   TREES/t100k  mktree T --dirs 100000 --files-per-dir 10 --shape skewed --max-depth 16 --seed 2
#   TREES/t1m    mktree T --dirs 1000000 --files-per-dir 1 --shape random --max-depth 30
#   TREES/t5m    mktree T --dirs 5000000 --files-per-dir 1 --shape random --max-depth 30
#   TREES/real   bench/mkrealshape.sh T 10
# (mktree is ../shared/bench/mktree.) A tree that is missing is left out.
#   bench/all-figures.sh BUILD_DIR TREES [ROUNDS]
# In order: the dumps with one thread, 12 threads and on 2 cores (the same
# bytes each way); the whole analysis against the minimal reader, warm, on 12
# cores, on 2 and on one; the memory a directory; the Results page's steps;
# the longest stretch between two dispatches in a first and a second run;
# and, as root, the same ratios cold (the page cache dropped before each
# run). Warm runs take their turns on the cache as the runs before left it.
set -euo pipefail
build=$1 trees=$2 rounds=${3:-5}
bench=$build/quorbit-bench
here=$(dirname "$0")
have() { [ -d "$trees/$1" ]; }
section() { printf '\n== %s\n' "$*"; }

section "dumps: one thread, 12 threads, 2 cores"
for t in t100k real; do
    have "$t" || continue
    d1=$(mktemp) d12=$(mktemp) d2=$(mktemp)
    "$bench" --dump --threads 1 "$trees/$t" >"$d1"
    taskset -c 0-11 "$bench" --dump --threads 12 "$trees/$t" >"$d12"
    taskset -c 0,1 "$bench" --dump "$trees/$t" >"$d2"
    if cmp -s "$d1" "$d12" && cmp -s "$d1" "$d2"; then
        echo "$t: the same ($(wc -l <"$d1") lines)"
    else
        echo "$t: DIFFERENT"
    fi
    rm -f "$d1" "$d12" "$d2"
done

section "warm, 12 cores, 12 threads"
for t in t100k t1m; do
    have "$t" || continue
    n=$rounds
    [ "$t" = t100k ] || n=3
    echo "$t:"
    taskset -c 0-11 "$here/cold-vs.sh" --warm "$build" "$trees/$t" "$n" --threads 12 | tail -2
done
if have t100k; then
    section "warm, 2 cores"
    taskset -c 0,1 "$here/cold-vs.sh" --warm "$build" "$trees/t100k" "$rounds" | tail -2
    section "warm, one core, one thread"
    taskset -c 0 "$here/cold-vs.sh" --warm "$build" "$trees/t100k" 3 --threads 1 | tail -2
fi

if have t1m; then
    section "memory and the Results page, t1m (12 cores)"
    for ((r = 1; r <= 3; ++r)); do
        taskset -c 0-11 "$bench" "$trees/t1m" |
            awk '/^per dir|^name sort|^rows  |^open page|^by size|^own sizes|^disk size|^by name|^reopen page|^size sort/ {
                     printf "%s%s", sep, $0; sep = " | " } END { print "" }' | tr -s ' '
    done
fi

if have t5m; then
    section "longest stretch between two dispatches, t5m (12 cores): first run, then a second"
    for ((r = 1; r <= 2; ++r)); do
        first=$(taskset -c 0-11 "$bench" "$trees/t5m" | awk '/^longest gap/ { print $3, $4 }')
        second=$(taskset -c 0-11 "$bench" --again "$trees/t5m" | awk '/^longest gap/ { print $3, $4 }')
        echo "round $r: first $first, second $second"
    done
fi

if [ "$(id -u)" -eq 0 ]; then
    for t in t100k real; do
        have "$t" || continue
        section "cold, 12 cores: $t"
        taskset -c 0-11 "$here/cold-vs.sh" "$build" "$trees/$t" 3 | tail -2
    done
else
    section "cold: left out (dropping the page cache needs root)"
fi
