#!/usr/bin/env bash
# Runs the tests labelled "display" on the X display this script is given
# (xvfb-run provides one), under the openbox window manager. Nothing is
# skipped: without the window manager the tests fail.
set -euo pipefail
build=$1
shift
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
# The window manager is up once it names itself on the root window.
for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "the window manager did not start" >&2; exit 1; }
QT_QPA_PLATFORM=xcb QUORBIT_DISPLAY_REQUIRED=1 ctest --test-dir "$build" -L display --no-tests=error "$@"
