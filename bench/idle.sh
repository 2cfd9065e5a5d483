#!/usr/bin/env bash
# The program at rest: `Quorvel FOLDER BIG_FOLDER PICTURE` as a user starts it
# on an X display (Xvfb, no window manager, a D-Bus session as a desktop has,
# fresh settings): two galleries, over the gallery benchmark's 500 JPEGs and
# its 5,000 (the same files, hard-linked ten times), and a caption editor on a
# copy of one of them. Once the three windows are drawn, both galleries have
# completed a screen (reported by the program, app/QVBenchTrace.h) and the
# program rests (under 2 % of a core over a whole second), nothing is touched
# for 60 s, and over that minute the script counts
#   - the wake-ups of the user-interface thread: its voluntary context
#     switches (/proc/PID/task/PID/status), each a return from sleep;
#   - the processor time of the whole program, every thread (/proc/PID/stat).
# Each round is a launch of its own. No other program keeps a gallery and an
# editor open, so there is no peer. Goal: under 1 wake-up a second and under
# 0.1 % of a core.
#
#   bench/idle.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   idle: ours W wake-ups/s [LOW-HIGH] (C % CPU [..] over 60 s; rest after S s), ratio to best peer n/a
# Lines: idle
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=$(scaled 500)
COPIES=10
QUIET_SECONDS=$(scaled 60)
CACHE="$QV_BENCH_CACHE/gallery-12mp-$COUNT"
CACHE_BIG="$QV_BENCH_CACHE/gallery-12mp-$((COUNT * COPIES))"

need_program "$PROGRAM" "the Quorvel target"
need_program "$GENERATOR" "the assets_bench target"
gallery_jpegs "$GENERATOR" "$CACHE" "$COUNT"
gallery_links "$CACHE" "$CACHE_BIG" "$COPIES"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-idle-bench.XXXXXX")
trap 'drive_stop; stop_desktop; rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
pictures=("$CACHE"/*.jpg)
warm "${pictures[@]}"
pictures_folder "$CACHE"
hundreds=$PICTURES
pictures_folder "$CACHE_BIG"
thousands=$PICTURES
# The editor's picture is a copy: the shared inputs stay as made.
mkdir -p "$WORK/edit"
cp "${pictures[0]}" "$WORK/edit/picture.jpg"
start_desktop

hz=$(getconf CLK_TCK)
# Processor ticks of the whole program so far: user and system time (fields 14
# and 15; the command name in field 2 may hold spaces, so count after its ')').
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
wakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/task/$1/status"; }

idle_round() {
    local pid words painted=0 screens=0 wake cpu
    fresh_home
    drive_start --trace -- "$PROGRAM" "$hundreds" "$thousands" "$WORK/edit/picture.jpg"
    pid=$(field 2)
    # The galleries are named after their folders, the editor after its file;
    # untouched, each gallery completes one screen, its first.
    while ((painted < 3 || screens < 2)); do
        drive_until '^(painted|trace screen) ' 600
        read -ra words <<<"$DRIVEN"
        if [[ ${words[0]} == trace ]]; then
            screens=$((screens + 1))
        else
            case "${words[*]:3}" in
                "${hundreds##*/}" | "${thousands##*/}" | picture.jpg) painted=$((painted + 1)) ;;
            esac
        fi
    done
    drive "rest 600" '^(rest|busy) '
    [[ $(field 1) == rest ]] || echo "the program was still busy after 600 s" >&2
    record rest "$(awk -v ms="$(field 2)" 'BEGIN { printf "%.1f", ms / 1000 }')"
    wake=$(wakeups "$pid")
    cpu=$(cpu_ticks "$pid")
    sleep "$QUIET_SECONDS"
    record wakeups "$(awk -v a="$wake" -v b="$(wakeups "$pid")" -v s="$QUIET_SECONDS" \
        'BEGIN { printf "%.2f", (b - a) / s }')"
    record cpu "$(awk -v a="$cpu" -v b="$(cpu_ticks "$pid")" -v s="$QUIET_SECONDS" -v hz="$hz" \
        'BEGIN { printf "%.3f", (b - a) / hz / s * 100 }')"
    drive_stop
}

values_reset wakeups cpu rest
rounds idle_round ours
DETAILS="$(shown cpu %.3f %) CPU over $QUIET_SECONDS s; rest after $(median rest %.1f) s" \
    line idle wake-ups/s %.2f wakeups
