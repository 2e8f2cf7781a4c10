#!/bin/sh
# The window as a screen reader reads it: starts the program built in build/
# on a display of its own (Xvfb and openbox) in a D-Bus session with the
# AT-SPI bus and prints the accessible tree (scripts/look-atspi.py); with
# --run DIR, started in DIR, after pressing Disk Usage and the Results tab
# through the bus as a screen reader would.
# Needs: xvfb openbox dbus at-spi2-core python3-pyatspi.
#   scripts/look-atspi.sh [--run DIR]
set -eu
cd "$(dirname "$0")/.."
RUN=""
[ "${1:-}" = "--run" ] && RUN="$2"
exec dbus-run-session -- sh -eu -c '
    Xvfb :57 -screen 0 1024x768x24 >/dev/null 2>&1 & XPID=$!
    export DISPLAY=:57
    sleep 1
    openbox >/dev/null 2>&1 & OPID=$!
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & APID=$!
    sleep 1
    trap "kill \$QPID \$OPID \$XPID \$APID 2>/dev/null || true" EXIT
    [ -n "$1" ] && cd "$1"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$0/build/quorbit" & QPID=$!
    sleep 2
    /usr/bin/python3 "$0/scripts/look-atspi.py" quorbit ${1:+--run}
' "$(pwd)" "$RUN"
