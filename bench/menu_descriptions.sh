#!/usr/bin/env bash
# Start-up with many stored descriptions: the program started as a user
# starts it (`Quorvel`, on an X display, Xvfb without a window manager, set to
# open nothing at start) once with 2,000 stored descriptions in its settings
# folder (20 folders of 100, as a desk files them; the description menus list
# them) and once with none. Timed from launch until start-up is over: the
# program reports that nothing it posted is left to deliver (app/QVBenchTrace.h);
# the first window drawn on the screen (X damage) is in the details. Each round
# runs both in turn, each with fresh settings.
#
#   bench/menu_descriptions.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   menu_descriptions: ours X ms [LOW-HIGH] (2000 descriptions; first window W ms), none Y ms [..] (first window ..), ratio to best peer R
# Lines: menu_descriptions
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
SETTINGS="$BUILD_DIR/bench/bench_settings"
COUNT=$(scaled 2000)
# The start-folder choice "open nothing" (0 opens the chosen folder, 1 asks).
OPEN_NOTHING=2

need_program "$PROGRAM" "the Quorvel target"
need_program "$SETTINGS" "the bench_settings target"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-menu-bench.XXXXXX")
trap 'drive_stop; stop_desktop; rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
"$SETTINGS" --descriptions "$WORK/descriptions" "$COUNT"
start_desktop

start_round() {  # ours (with the descriptions) | none
    local painted=""
    fresh_home
    "$SETTINGS" --pref "$XDG_CONFIG_HOME/Quorvel/PrefFile.prf" QVGallery_ShowStartFolder "$OPEN_NOTHING"
    if [[ $1 == ours ]]; then
        mkdir -p "$XDG_CONFIG_HOME/Quorvel/Settings"
        cp -r "$WORK/descriptions" "$XDG_CONFIG_HOME/Quorvel/Settings/Clipboards"
    fi
    drive_start --trace -- "$PROGRAM"
    while drive_until '^(painted|trace ready) ' 600; do
        [[ -z "$painted" && $DRIVEN == painted* ]] && painted=$(field 2)
        [[ $DRIVEN == trace* ]] && break
    done
    record "$1" "$(field 3)"
    [[ -n "$painted" ]] || { drive_until '^painted ' 60 && painted=$(field 2); }
    record "$1-painted" "$painted"
    drive_stop
}

values_reset ours none
rounds start_round ours none
DETAIL_none="first window $(median none-painted %.0f) ms"
DETAILS="$COUNT descriptions; first window $(median ours-painted %.0f) ms" \
    line menu_descriptions ms %.0f ours none=none
