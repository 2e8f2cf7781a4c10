#!/usr/bin/env bash
# The three passes and the whole run of two harness builds, in turn, round
# by round on one tree (warm cache), with the medians of each build's figures
# and of the per-round ratios (new / old).
#   bench/passes-vs.sh OLD_BENCH NEW_BENCH TREE [ROUNDS] [-- HARNESS OPTIONS]
set -euo pipefail
old=$1 new=$2 tree=$3 rounds=${4:-9}
shift $(($# < 4 ? $# : 4))
[ "${1:-}" = -- ] && shift
figures() {  # passes total (ms)
    "$1" "${@:2}" "$tree" 2>&1 | awk '/^pass [123] /{p += $3} /^total /{t = $2} END {printf "%.1f %.1f\n", p, t}'
}
out=$(for ((r = 1; r <= rounds; ++r)); do
    echo "$(figures "$old" "$@") $(figures "$new" "$@")"
done)
echo "$out" | awk -v rounds="$rounds" '
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { ++n; op[n] = $1; ot[n] = $2; np[n] = $3; nt[n] = $4; rp[n] = $3 / $1; rt[n] = $4 / $2
      printf "round %d: passes %6.1f -> %6.1f ms, run %7.1f -> %7.1f ms\n", n, $1, $3, $2, $4 }
    END {
        printf "medians: passes %.1f -> %.1f ms (ratio %.3f), run %.1f -> %.1f ms (ratio %.3f)\n",
            median(op, n), median(np, n), median(rp, n), median(ot, n), median(nt, n), median(rt, n)
    }'
