# Sourced by the look scripts: shot NAME (a screenshot of the whole screen
# into $out/NAME.png) and start_display (Xvfb on $display with openbox,
# their processes added to the array pids, DISPLAY set once both answer).
shot() { xwd -display "$display" -root -silent | /usr/bin/convert xwd:- "$out/$1.png"; echo "  screenshot $out/$1.png"; }
start_display() {
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=$display
    for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
}
