#!/usr/bin/env bash
# Runs every headless test binary in BUILD as one process, in the order its
# tests are declared and then shuffled with a few fixed seeds, so that state
# one test leaves behind cannot hide behind CTest's process per test.
#   tests/run-whole.sh BUILD
set -euo pipefail
build=$1
status=0
for binary in "$build"/test_*; do
    [ -x "$binary" ] && [ -f "$binary" ] || continue
    [ "$(basename "$binary")" = test_display ] && continue
    for seed in none 1 7 42; do
        args=()
        [ "$seed" = none ] || args=(--gtest_shuffle --gtest_random_seed="$seed")
        log=$(mktemp)
        if timeout 600 "$binary" "${args[@]}" >"$log" 2>&1; then
            echo "whole: $(basename "$binary") ${args[*]:-in order}: passed"
        else
            echo "whole: $(basename "$binary") ${args[*]:-in order}: FAILED" >&2
            # Each failure with what it says (the figures, the trace) up to
            # the next line of the runner's own, and the list of those failed.
            awk '/Failure$|Failure /{on = 1} /^\[/{on = 0} on || /^\[  FAILED  \]/' "$log" | head -150 >&2
            grep -q 'Failure' "$log" || tail -40 "$log" >&2
            status=1
        fi
        rm -f "$log"
    done
done
exit $status
