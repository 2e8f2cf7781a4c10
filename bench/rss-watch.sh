#!/usr/bin/env bash
# The resident memory of a command as it runs: one line every few
# milliseconds, "MS KB" (milliseconds since the start, VmRSS), on standard
# output; the command's own output goes to standard error. For where the
# peak of a run lies (the end of the walk, of pass 1, of the passes).
#   bench/rss-watch.sh COMMAND...   e.g. bench/rss-watch.sh build/quorbit-bench /work/trees/t1m
set -euo pipefail
"$@" >&2 &
pid=$!
start=$(date +%s%N)
while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -z "$rss" ] || echo "$(( ($(date +%s%N) - start) / 1000000 )) $rss"
    sleep 0.002
done
wait "$pid"
