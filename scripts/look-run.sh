#!/usr/bin/env bash
# Starts the program under Xvfb and openbox in TREE, runs an analysis with a
# click on Disk Usage, waits for it, and opens the Results page with a
# click on its tab. Screenshots go to OUT (default /tmp/quorbit-look-run).
#   scripts/look-run.sh BUILD_DIR TREE [OUT]
# Needs xdotool, xwd (x11-apps) and ImageMagick beside what ./scripts/test
# installs.
set -euo pipefail
build=$(cd "$1" && pwd)
tree=$(cd "$2" && pwd)
out=${3:-/tmp/quorbit-look-run}
mkdir -p "$out"
display=:${QUORBIT_LOOK_DISPLAY:-78}
runtime=$(mktemp -d /tmp/quorbit-runtime.XXXXXX)
chmod 700 "$runtime"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$runtime"
}
trap cleanup EXIT
. "$(dirname "$0")/look-display.sh"
start_display

cd "$tree"
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb "$build/quorbit" &
app=$!
pids=("$app" "${pids[@]}")
win=$(xdotool search --sync --onlyvisible --name '^Quorbit$' | head -1)
sleep 0.5
xdotool windowactivate --sync "$win"
shot 1-start
# The Disk Usage button and the Results tab, by their places in the window
# (from its top left corner, at a scale of 1).
xdotool mousemove --window "$win" "${QUORBIT_DU_X:-404}" "${QUORBIT_DU_Y:-163}" click 1
sleep 0.3
shot 2-running
# Long enough for the run (QUORBIT_LOOK_WAIT seconds, 3 by default).
sleep "${QUORBIT_LOOK_WAIT:-3}"
xdotool mousemove --window "$win" "${QUORBIT_TAB_X:-90}" "${QUORBIT_TAB_Y:-12}" click 1
sleep 0.3
shot 3-results
xdotool windowactivate --sync "$win" key alt+F4
wait "$app" || true
