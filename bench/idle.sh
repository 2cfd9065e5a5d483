#!/usr/bin/env bash
# The program at rest: started as a user starts it (its own run loop, offscreen)
# with two galleries, over the gallery benchmark's 500 JPEGs and over its 5,000
# (the same files, hard-linked ten times), and a caption editor on one of the
# pictures. Once the thumbnails are made (the program's processor time stays
# under a tenth of a core for three seconds running), nothing is touched for
# 60 s, and over that minute it counts
#   - the wake-ups of the user-interface thread: its voluntary context
#     switches (/proc/PID/task/PID/status), each a return from sleep;
#   - the processor time of the whole program, every thread (/proc/PID/stat).
# Both are the median of QV_BENCH_RUNS runs (default 3). No other program keeps
# a gallery open, so there is no peer. Goal: under 1 wake-up a second and
# under 0.1 % of a core.
#
#   bench/idle.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# The last line reads:
#   idle: ours W wake-ups/s (C % CPU over 60 s; settled after S s), ratio to best peer n/a
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=500
COPIES=10
QUIET_SECONDS=60
# Settled: this many seconds running under the busy share of a core.
SETTLE_SECONDS=3
BUSY_PERCENT=10
# A program that never settles ends the run instead of hanging it.
LONGEST_SETTLE=600
CACHE="$QV_BENCH_CACHE/gallery-12mp-$COUNT"
CACHE_BIG="$QV_BENCH_CACHE/gallery-12mp-$((COUNT * COPIES))"

[[ -x "$PROGRAM" ]] || { echo "missing $PROGRAM (build the Quorvel target)" >&2; exit 1; }
[[ -x "$GENERATOR" ]] || { echo "missing $GENERATOR (build the assets_bench target)" >&2; exit 1; }

gallery_jpegs "$GENERATOR" "$CACHE" "$COUNT"
gallery_links "$CACHE" "$CACHE_BIG" "$COPIES"
pictures=("$CACHE"/*.jpg)
warm "${pictures[@]}"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-idle-bench.XXXXXX")
pid=""
cleanup() {
    if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" \
    XDG_CACHE_HOME="$WORK/cache"
mkdir -p "$HOME"

hz=$(getconf CLK_TCK)
# Processor ticks of the whole program so far: user and system time (fields 14
# and 15; the command name in field 2 may hold spaces, so count after its ')').
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
wakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/task/$1/status"; }

: >"$WORK/wakeups"
: >"$WORK/cpu"
: >"$WORK/settled"
for ((run = 0; run < RUNS; run++)); do
    rm -rf "$WORK/home" "$WORK/config" "$WORK/data" "$WORK/cache"
    mkdir -p "$WORK/home"
    # The program never writes into the pictures unless told to; the inputs
    # stay shared with the other benchmarks.
    "$PROGRAM" "$CACHE" "$CACHE_BIG" "${pictures[0]}" >"$WORK/log" 2>&1 &
    pid=$!
    start=$(now_ns)
    quiet=0
    last=$(cpu_ticks "$pid")
    while ((quiet < SETTLE_SECONDS)); do
        sleep 1
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended before it settled; its output:" >&2
            cat "$WORK/log" >&2
            exit 1
        fi
        now=$(cpu_ticks "$pid")
        if (((now - last) * 100 < BUSY_PERCENT * hz)); then quiet=$((quiet + 1)); else quiet=0; fi
        last=$now
        if (($(now_ns) - start > LONGEST_SETTLE * 1000000000)); then
            echo "the program was still busy after $LONGEST_SETTLE s" >&2
            exit 1
        fi
    done
    settled_ms=$(elapsed_ms "$start" "$(now_ns)")
    wake0=$(wakeups "$pid")
    cpu0=$(cpu_ticks "$pid")
    sleep "$QUIET_SECONDS"
    wake1=$(wakeups "$pid")
    cpu1=$(cpu_ticks "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    awk -v a="$wake0" -v b="$wake1" -v s="$QUIET_SECONDS" 'BEGIN { printf "%.2f\n", (b - a) / s }' >>"$WORK/wakeups"
    awk -v a="$cpu0" -v b="$cpu1" -v s="$QUIET_SECONDS" -v hz="$hz" 'BEGIN { printf "%.3f\n", (b - a) / hz / s * 100 }' >>"$WORK/cpu"
    awk -v ms="$settled_ms" 'BEGIN { printf "%.0f\n", ms / 1000 }' >>"$WORK/settled"
done

echo "idle: ours $(median %.2f <"$WORK/wakeups") wake-ups/s ($(median %.3f <"$WORK/cpu") % CPU over $QUIET_SECONDS s; settled after $(median %.0f <"$WORK/settled") s), ratio to best peer n/a"
