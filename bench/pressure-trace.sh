#!/usr/bin/env bash
# Where the window's thread sleeps while the system is short of memory: as
# bench/pressure-gaps.sh (the tree read first, all but HEADROOM_GB of the
# free memory held), one build, with the window's thread's switches off its
# core recorded (perf, user and kernel stacks); prints each round's longest
# sleeps of that thread with the stacks they began in (those of the waits
# that dispatch left out). Needs perf and root. BASIS=MemAvailable holds
# what the system could free as well, so that the run takes its memory from
# what the system keeps of the tree, as it reads.
#   bench/pressure-trace.sh TREE ROUNDS BENCH [TOP]   (KEEP=DIR keeps perf.data)
set -euo pipefail
tree=$1 rounds=$2 bench=$3 top=${4:-3}
headroom=${HEADROOM_GB:-1}
reader=$(dirname "$bench")/quorbit-minreader
keep=${KEEP:-$(mktemp -d)}
mkdir -p "$keep"
hog=$keep/hog
cc -O2 -o "$hog" "$(dirname "$0")/memory-hog.c"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; true' EXIT
for ((r = 1; r <= rounds; ++r)); do
    "$reader" "$tree" >/dev/null
    free_mb=$(awk -v field="${BASIS:-MemFree}:" '$1 == field { print int($2 / 1024) }' /proc/meminfo)
    hold=$((free_mb - headroom * 1024))
    if [ "$hold" -gt 0 ]; then
        coproc HOG { exec "$hog" "$hold"; }
        pid=$HOG_PID
        read -r _ <&"${HOG[0]}"
    fi
    "$bench" --stalls 50 "$tree" > "$keep/round$r.txt" 2>&1 &
    run=$!
    perf record -q -o "$keep/round$r.data" -e sched:sched_switch --filter "prev_pid == $run || next_pid == $run" \
        --call-graph dwarf,16384 -p "$run" 2>/dev/null &
    rec=$!
    wait "$run" || true
    sleep 0.5
    kill -INT "$rec" 2>/dev/null || true
    wait "$rec" 2>/dev/null || true
    if [ -n "$pid" ]; then kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; fi
    echo "round $r (${hold} MB held): $(grep -E '^longest gap' "$keep/round$r.txt" | tr -s ' ')"
    perf script -i "$keep/round$r.data" -F time,event,trace,ip,sym 2>/dev/null | awk -v tid="$run" '
        /sched:sched_switch/ {
            t = $1; sub(":", "", t)
            if ($0 ~ ("prev_pid=" tid " ")) { out = t; inStack = 1; stack = ""; state = $0; sub(/.*prev_state=/, "", state); sub(/ .*/, "", state); next }
            if ($0 ~ ("next_pid=" tid " ") && out != "") {
                # Waits that dispatch the window meanwhile are no stretch.
                if (stack !~ /WorkAside|WaitReady|DiskWaitStep|WaitForWorkers|processEvents/) print (t - out) * 1000, state, stack
                out = ""
            }
            inStack = 0; next
        }
        inStack && NF >= 2 { stack = stack " < " $2 }
        NF == 0 { inStack = 0 }' | sort -rn | head -n "$top" |
        awk '{ printf "  off %.1f ms, state %s:", $1, $2; for (i = 3; i <= NF && i < 40; ++i) printf " %s", $i; printf "\n" }' || true
    [ -n "${KEEP:-}" ] || rm -f "$keep/round$r.data"
done
