#!/usr/bin/env bash
# Analyses a tree while another process keeps swapping some of its
# directories for symbolic links to "/" and back, ROUNDS times, and counts
# the runs in which a row lay outside the tree (a path below one of the
# swapped names that the tree never held).
#   scripts/swap-stress.sh BUILD_DIR [ROUNDS] [THREADS]
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-8}
threads=${3:-0}
work=$(mktemp -d /tmp/quorbit-swap.XXXXXX)
trap 'kill "${swapper:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
tree=$work/tree
python3 - "$tree" <<'PY'
import os, sys
for r in range(30):
    for s in range(300):
        d = os.path.join(sys.argv[1], "rep%d" % r, "s%d" % s, "t")
        os.makedirs(d)
        open(os.path.join(d, "f"), "w").write("x")
PY
# A row is outside the tree where it names a directory the tree never had:
# the tree's own are rep*, rep*/s*, rep*/s*/t (30 of the first, 300 in each).
outside=0
opt=(); [ "$threads" = 0 ] || opt=(--threads "$threads")
for round in $(seq "$rounds"); do
    python3 - "$tree" "$work" <<'PY' &
import os, sys
tree, work = sys.argv[1], sys.argv[2]
while True:
    for r in range(30):
        rep, held = os.path.join(tree, "rep%d" % r), os.path.join(work, "held%d" % r)
        os.rename(rep, held)
        os.symlink("/", rep)
        os.unlink(rep)
        os.rename(held, rep)
PY
    swapper=$!
    rows=$("$build/quorbit-bench" --dump "${opt[@]}" "$tree" | cut -f1)
    kill "$swapper"; wait "$swapper" 2>/dev/null || true
    # The tree as it was, whatever step the swapper was stopped at.
    for r in $(seq 0 29); do
        [ -L "$tree/rep$r" ] && rm "$tree/rep$r"
        [ -d "$work/held$r" ] && mv "$work/held$r" "$tree/rep$r"
    done
    strange=$(grep -Evc "^$tree(/rep[0-9]+(/s[0-9]+(/t)?)?)?\$" <<<"$rows" || true)
    total=$(wc -l <<<"$rows")
    echo "round $round: $total rows, $strange outside the tree"
    [ "$strange" = 0 ] || grep -Ev "^$tree(/rep[0-9]+(/s[0-9]+(/t)?)?)?\$" <<<"$rows" | head -3
    [ "$strange" = 0 ] || outside=$((outside + 1))
done
echo "runs that read outside the tree: $outside of $rounds"
