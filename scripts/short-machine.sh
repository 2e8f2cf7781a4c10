#!/usr/bin/env bash
# Runs the harness on trees and limits that leave the machine short: a chain
# of directories deeper than the stack would hold a level a frame, few
# descriptors (ulimit -n) and little address space (ulimit -v), on one
# thread and on all; each run's records are compared with those of the same
# tree without the limit.
#   scripts/short-machine.sh BUILD_DIR [WORK_DIR]
# The trees (a few hundred megabytes of metadata for the chain) are made in
# WORK_DIR, a new temporary folder unless given, and removed at the end
# when the folder was made here.
set -euo pipefail
bench=$(cd "$1" && pwd)/quorbit-bench
work=${2:-}
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/quorbit-short.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def chain(root, depth):
    if os.path.exists(root): return
    os.makedirs(root)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):  # a level at a time: the whole path is too long for one call
        os.mkdir("d", dir_fd=fd)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)
def wide(root, count):
    if os.path.exists(root): return
    os.makedirs(root)
    for i in range(count):
        d = os.path.join(root, "d%d" % i)
        os.mkdir(d)
        with open(os.path.join(d, "f"), "w") as f: f.write("x" * (i % 1000))
chain(os.path.join(work, "deep"), 30000)
wide(os.path.join(work, "wide"), 50000)          # 50,000 at the top
wide(os.path.join(work, "nested", "s1", "s2"), 20000)  # 20,000 two levels down
PY
# "directories N, total T ms" or what went wrong, then whether the records are
# those of the run without a limit.
run() {  # LIMIT_OPTION TREE THREADS
    local limit=$1 tree=$2 threads=$3 opt=() out ref got
    [ "$threads" = all ] || opt=(--threads "$threads")
    out=$( (ulimit $limit; "$bench" "${opt[@]}" "$work/$tree") 2>&1 | grep -E '^directories|^total|box|did not' | tr -s ' ' | tr '\n' ' ' || true)
    ref=$("$bench" --dump "${opt[@]}" "$work/$tree" | md5sum)
    got=$( (ulimit $limit; "$bench" --dump "${opt[@]}" "$work/$tree" 2>/dev/null) | md5sum || true)
    printf '%-17s %-7s threads %-4s %s records %s\n' "ulimit $limit" "$tree" "$threads" "$out" \
        "$([ "$ref" = "$got" ] && echo same || echo DIFFERENT)"
}
# The default stack of 8 MB.
for t in 1 all; do run "-s 8192" deep $t; done
for t in 1 4 all; do for tree in wide nested; do run "-n 16" $tree $t; done; done
for v in 1000000 600000 300000 150000; do for t in 1 all; do run "-v $v" wide $t; done; done
