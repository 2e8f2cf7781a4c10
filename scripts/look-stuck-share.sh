#!/usr/bin/env bash
# Starts the program under Xvfb and openbox in the root of a FUSE share that
# stops answering (quorbit-stuckfs: its directory "stuck" hangs for good, and
# with QUORBIT_LOOK_STATFS=hang its size query too), and times what a person
# meets: the window's mapping, a run that waits on the share, Escape, a
# second run, and the close box. Screenshots go to OUT (default
# /tmp/quorbit-look).
#   scripts/look-stuck-share.sh BUILD_DIR [OUT]
# Needs xdotool, xwd (x11-apps), ImageMagick and bc beside what ./scripts/test
# installs.
set -euo pipefail
build=$(cd "$1" && pwd)
out=${2:-/tmp/quorbit-look}
mkdir -p "$out"
display=:${QUORBIT_LOOK_DISPLAY:-77}
share=$(mktemp -d /tmp/quorbit-share.XXXXXX)
runtime=$(mktemp -d /tmp/quorbit-runtime.XXXXXX)
chmod 700 "$runtime"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    # The share's server goes last: its end releases every call still waiting.
    fusermount3 -u "$share" 2>/dev/null || umount -l "$share" 2>/dev/null || true
    rmdir "$share" 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
now() { date +%s.%N; }
ms() { echo "($2 - $1) * 1000" | bc -l | xargs printf '%.0f'; }
. "$(dirname "$0")/look-display.sh"
start_display

statfs=()
[ "${QUORBIT_LOOK_STATFS:-answer}" = hang ] && statfs=(--stuck-statfs)
"$build/quorbit-stuckfs" "$share" --dirs 20 --stuck stuck "${statfs[@]}" &
server=$!
for _ in $(seq 100); do [ -d "$share/d0" ] && break; sleep 0.05; done

cd "$share"
start=$(now)
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb "$build/quorbit" &
app=$!
pids=("$app" "${pids[@]}")
win=$(xdotool search --sync --onlyvisible --name '^Quorbit$' | head -1)
shown=$(now)
echo "window mapped $(ms "$start" "$shown") ms after start-up (share's size query: ${QUORBIT_LOOK_STATFS:-answer})"
sleep 0.5
shot 1-start
xdotool windowactivate --sync "$win"
# The Disk Usage button, by its place in the window (from its top left
# corner, at a scale of 1).
xdotool mousemove --window "$win" "${QUORBIT_DU_X:-404}" "${QUORBIT_DU_Y:-163}" click 1
sleep 2
shot 2-stuck-run
xdotool key --window "$win" Escape
sleep 0.3
shot 3-after-escape
xdotool mousemove --window "$win" "${QUORBIT_DU_X:-404}" "${QUORBIT_DU_Y:-163}" click 1
sleep 1
shot 4-second-run
xdotool key --window "$win" Escape
sleep 0.3
t1=$(now)
xdotool windowactivate --sync "$win" key alt+F4
wait "$app" || true
t2=$(now)
echo "process ended $(ms "$t1" "$t2") ms after the close box"
