#!/usr/bin/env bash
# A tree of real shape for the harness: the directories of SOURCE (by default
# /usr, its own volume only) made COPIES times over below TREE (copy0,
# copy1, ...), every file made again as a sparse file of the same size (it
# takes an inode and no data blocks) and every symbolic link again with the
# same target. Nothing else is copied: no contents, owners or modes.
#   bench/mkrealshape.sh TREE [COPIES] [SOURCE]
set -euo pipefail
tree=$1 copies=${2:-10} source=${3:-/usr}
[ ! -e "$tree" ] || { echo "mkrealshape.sh: $tree is there already" >&2; exit 2; }
python3 - "$tree" "$copies" "$source" <<'PY'
import os, sys
tree, copies, source = sys.argv[1], int(sys.argv[2]), sys.argv[3]
dev = os.lstat(source).st_dev
# What the source holds, read once: per directory (relative), its files with
# their sizes and its links with their targets.
shape = []
for top, dirs, files in os.walk(source):
    rel = os.path.relpath(top, source)
    kept = []
    for d in dirs:
        st = os.lstat(os.path.join(top, d))
        if st.st_dev == dev:
            kept.append(d)
    dirs[:] = kept
    entries = []
    for f in files:
        p = os.path.join(top, f)
        try:
            st = os.lstat(p)
        except OSError:
            continue
        if os.path.islink(p):
            entries.append((f, None, os.readlink(p)))
        else:
            entries.append((f, st.st_size, None))
    shape.append((rel, entries))
for k in range(copies):
    base = os.path.join(tree, "copy%d" % k)
    for rel, entries in shape:
        here = os.path.normpath(os.path.join(base, rel))
        os.makedirs(here, exist_ok=True)
        for name, size, target in entries:
            p = os.path.join(here, name)
            if target is not None:
                os.symlink(target, p)
            else:
                fd = os.open(p, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                os.ftruncate(fd, size)
                os.close(fd)
PY
