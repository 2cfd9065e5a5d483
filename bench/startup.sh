#!/usr/bin/env bash
# Start-up as a user starts a picture browser on a folder: `Quorvel FOLDER`,
# `geeqie FOLDER` and `gthumb FOLDER` over the same 500 JPEGs of 4000 x 3000,
# each on an X display (Xvfb, no window manager, a D-Bus session as a desktop
# has) with fresh settings and caches. Timed from launch until the window
# showing the folder is first drawn on the screen (the X server's damage
# report: ours the gallery window, named after the folder; a peer its first
# window), then the program is left alone until it rests (under 2 % of a core
# over a whole second) and its resident memory is read. Each round runs ours,
# Geeqie and gThumb in turn.
#
#   bench/startup.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   startup: ours X ms [LOW-HIGH] (resting RSS M MB), geeqie Y ms [..] (resting RSS ..), gthumb ..., ratio to best peer R
# Lines: startup
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=$(scaled 500)
# The gallery benchmark's inputs: made once, shared.
CACHE="$QV_BENCH_CACHE/gallery-12mp-$COUNT"

need_program "$PROGRAM" "the Quorvel target"
need_program "$GENERATOR" "the assets_bench target"
gallery_jpegs "$GENERATOR" "$CACHE" "$COUNT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-startup-bench.XXXXXX")
trap 'drive_stop; stop_desktop; rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
warm "$CACHE"/*.jpg
pictures_folder "$CACHE"
start_desktop

programs=(ours)
for peer in geeqie gthumb; do
    if command -v "$peer" >/dev/null; then programs+=("$peer"); else echo "$peer is not installed" >&2; fi
done

# open_and_rest NAME KEY FOLDER COMMAND...: one launch; records KEY (ms until
# the folder's window is drawn) and KEY-rss (MB at rest).
open_and_rest() {
    local name=$1 key=$2 folder=$3 words
    shift 3
    fresh_home
    drive_start -- "$@"
    while drive_until '^painted ' 600; do
        read -ra words <<<"$DRIVEN"
        # Ours shows its main window too; the folder's is the gallery.
        [[ $name != ours || "${words[*]:3}" == "${folder##*/}" ]] && break
    done
    record "$key" "${words[1]}"
    drive "rest 300" '^(rest|busy) '
    [[ $(field 1) == rest ]] || echo "$name was still busy after 300 s" >&2
    record "$key-rss" "$(awk -v kb="$(field 3)" 'BEGIN { printf "%.1f", kb / 1024 }')"
    drive_stop
}

startup_round() {
    case $1 in
        ours) open_and_rest ours ours "$PICTURES" "$PROGRAM" "$PICTURES" ;;
        *) open_and_rest "$1" "$1" "$PICTURES" "$1" "$PICTURES" ;;
    esac
}

values_reset "${programs[@]}"
rounds startup_round "${programs[@]}"
for program in "${programs[@]}"; do
    printf -v "DETAIL_$program" 'resting RSS %s MB' "$(median "$program-rss" %.1f)"
done
DETAILS=$DETAIL_ours line startup ms %.0f ours geeqie=geeqie gthumb=gthumb
