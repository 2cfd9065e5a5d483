#!/usr/bin/env bash
# Vigilo at rest: the program started as a user starts it (its own run loop,
# offscreen) with the Vigilo plug-in watching ten folders of 1,000 files
# each, stored in its preferences as the plug-in stores them. Nothing in the
# folders changes. Once the program settled (its processor time under a tenth
# of a core for three seconds running) it counts over 60 s
#   - the wake-ups of the user-interface thread: its voluntary context
#     switches (/proc/PID/task/PID/status), each a return from sleep;
#   - the processor time of the whole program, every thread (/proc/PID/stat).
# Both are the median of the rounds (QV_BENCH_RUNS, at least 5). No other program
# watches folders this way, so there is no peer. Goal: under 1 wake-up a
# second and under 0.1 % of a core.
#
#   bench/vigilo.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# The last line reads:
# Lines: vigilo_idle
#   vigilo_idle: ours W wake-ups/s [LOW-HIGH] (C % CPU ..., 10 folders of 1000 files), ratio to best peer n/a
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
WRITER="$BUILD_DIR/bench/vigilo_bench"
FOLDERS=10
FILES=$(scaled 1000)
QUIET_SECONDS=${QV_VIGILO_QUIET_SECONDS:-$(scaled 60)}
SETTLE_SECONDS=3
BUSY_PERCENT=10
LONGEST_SETTLE=300
CACHE="$QV_BENCH_CACHE/vigilo-$FOLDERS-$FILES"

[[ -x "$PROGRAM" ]] || { echo "missing $PROGRAM (build the Quorvel target)" >&2; exit 1; }
[[ -x "$WRITER" ]] || { echo "missing $WRITER (build the vigilo_bench target)" >&2; exit 1; }
[[ -e "$BUILD_DIR/bin/Modules/Vigilo.Module" ]] || { echo "missing Vigilo.Module" >&2; exit 1; }

# The watched files: small, each a different size, made once.
if [[ ! -f "$CACHE/.complete" ]]; then
    rm -rf "$CACHE"
    for ((f = 0; f < FOLDERS; f++)); do
        mkdir -p "$CACHE/folder$f"
        for ((i = 0; i < FILES; i++)); do printf '%*s' "$((i % 97 + 1))" >"$CACHE/folder$f/p$i.jpg"; done
    done
    touch "$CACHE/.complete"
fi
folders=()
for ((f = 0; f < FOLDERS; f++)); do folders+=("$CACHE/folder$f"); done

offscreen_work vigilo-bench

hz=$(getconf CLK_TCK)
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
wakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/task/$1/status"; }

VALUES="$WORK/values"
values_reset wakeups cpu
load_mark
now_ns() { date +%s%N; }
for ((run = 0; run < RUNS; run++)); do
    rm -rf "$WORK/home" "$WORK/config" "$WORK/data" "$WORK/cache"
    mkdir -p "$WORK/home" "$WORK/config/Quorvel"
    "$WRITER" "$WORK/config/Quorvel/PrefFile.prf" "${folders[@]}"
    "$PROGRAM" >"$WORK/log" 2>&1 &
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
    wake0=$(wakeups "$pid")
    cpu0=$(cpu_ticks "$pid")
    sleep "$QUIET_SECONDS"
    wake1=$(wakeups "$pid")
    cpu1=$(cpu_ticks "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    record wakeups "$(awk -v a="$wake0" -v b="$wake1" -v s="$QUIET_SECONDS" 'BEGIN { printf "%.2f", (b - a) / s }')"
    record cpu "$(awk -v a="$cpu0" -v b="$cpu1" -v s="$QUIET_SECONDS" -v hz="$hz" 'BEGIN { printf "%.3f", (b - a) / hz / s * 100 }')"
done

DETAILS="$(shown cpu %.3f %) CPU over $QUIET_SECONDS s, $FOLDERS folders of $FILES files" \
    line vigilo_idle wake-ups/s %.2f wakeups
