#!/usr/bin/env bash
# The whole analysis of two harness builds in turn (the run, the name sort
# and the rows, as the window does them at the end of a run), round by round
# on one tree, warm, with passes 2 and 3 apart (the name order is worked out
# beside them) and the medians of the whole and of the per-round ratios.
#   bench/whole-vs.sh OLD_BENCH NEW_BENCH TREE [ROUNDS] [-- HARNESS OPTIONS]
set -euo pipefail
old=$1 new=$2 tree=$3 rounds=${4:-9}
shift $(($# < 4 ? $# : 4))
[ "${1:-}" = -- ] && shift
figures() {  # pass 2, pass 3, name sort, whole (ms)
    "$1" "${@:2}" "$tree" 2>&1 | awk '/^pass 2 /{p2 = $3} /^pass 3 /{p3 = $3} /^total /{t = $2}
        /^name sort /{s = $3} /^rows /{w = $2} END {printf "%.1f %.1f %.1f %.1f\n", p2, p3, s, t + s + w}'
}
out=$(for ((r = 1; r <= rounds; ++r)); do
    echo "$(figures "$old" "$@") $(figures "$new" "$@")"
done)
echo "$out" | awk '
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { ++n; ow[n] = $4; nw[n] = $8; r[n] = $8 / $4
      printf "round %d: passes 2+3 %5.1f -> %5.1f ms, name sort %5.1f -> %5.1f ms, whole %7.1f -> %7.1f ms\n",
          n, $1 + $2, $5 + $6, $3, $7, $4, $8 }
    END { printf "medians: whole %.1f -> %.1f ms (ratio %.3f)\n", median(ow, n), median(nw, n), median(r, n) }'
