#!/usr/bin/env bash
# Runs the tests on a loaded machine, the way a small CI runner is: the
# command and a few busy loops share the same two cores, so that a test that
# assumes a thread runs within some milliseconds, or counts on a scheduler
# that keeps up, shows its fault here and not only on CI.
#
#   scripts/under-load.sh [options] [--] [COMMAND ...]
#
#   --cores LIST   the cores to pin everything to (taskset list; default
#                  12,13: keep to cores no one else is using)
#   --hogs N       busy loops to put on those cores (default 3)
#   --nice N       the niceness of COMMAND (default 5, the loops run at 0, so
#                  that the tests get less than their share)
#   --repeat N     run COMMAND N times, stopping at the first failure
#                  (default 1)
#
# Without COMMAND it runs ./scripts/test (build, every test, in order and
# shuffled, and the display tests). To run one binary whole, several times:
#
#   scripts/under-load.sh --repeat 5 -- build/test_analysis
#   scripts/under-load.sh -- build/test_shell --gtest_shuffle --gtest_random_seed=3
#   scripts/under-load.sh --repeat 10 -- build/test_analysis --gtest_filter='ReadAhead*'
#
# The busy loops end when COMMAND does (and after 30 minutes in any case).
# Exit status: that of the first run of COMMAND that failed, else 0.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=12,13
hogs=3
niceness=5
repeat=1
while [ $# -gt 0 ]; do
    case $1 in
        --cores) cores=$2; shift 2 ;;
        --hogs) hogs=$2; shift 2 ;;
        --nice) niceness=$2; shift 2 ;;
        --repeat) repeat=$2; shift 2 ;;
        --) shift; break ;;
        -*) echo "under-load.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || set -- ./scripts/test

pids=()
stop_hogs() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_hogs EXIT
for ((k = 0; k < hogs; ++k)); do
    timeout 1800 taskset -c "$cores" nice -n 0 sh -c 'while :; do :; done' &
    pids+=($!)
done

for ((run = 1; run <= repeat; ++run)); do
    status=0
    taskset -c "$cores" nice -n "$niceness" "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "under-load: run $run of $repeat failed (status $status): $*" >&2
        exit "$status"
    fi
    [ "$repeat" -eq 1 ] || echo "under-load: run $run of $repeat passed: $*" >&2
done
