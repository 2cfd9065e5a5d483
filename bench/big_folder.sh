#!/usr/bin/env bash
# A big folder opened as a user opens it: `Quorvel FOLDER` and `geeqie FOLDER`
# over 20,000 small captioned JPEGs (320 x 240, made once by the script), each
# on an X display (Xvfb, no window manager, a D-Bus session as a desktop has)
# with fresh settings and caches. Timed from launch until the window showing
# the folder is first drawn on the screen (the X server's damage report: ours
# the gallery window with its file-browser pane, named after the folder;
# Geeqie its first window), then the program is left alone until it rests
# (under 2 % of a core over a whole second) and its resident memory is read.
# Each round runs ours, then Geeqie.
#
#   bench/big_folder.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   big_folder: ours X ms [LOW-HIGH] (resting RSS M MB, rest after R s), geeqie Y ms [..] (..), ratio to best peer R
# Lines: big_folder
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=$(scaled 20000)
CACHE="$QV_BENCH_CACHE/small-$COUNT"

need_program "$PROGRAM" "the Quorvel target"
need_program "$GENERATOR" "the assets_bench target"
gallery_jpegs "$GENERATOR" "$CACHE" "$COUNT" 320 240

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-big-folder-bench.XXXXXX")
trap 'drive_stop; stop_desktop; rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
find "$CACHE" -name '*.jpg' -print0 | xargs -0 cat >/dev/null
pictures_folder "$CACHE"
start_desktop

programs=(ours)
if command -v geeqie >/dev/null; then programs+=(geeqie); else echo "geeqie is not installed" >&2; fi

big_round() {
    local name=$1 words command=("$1" "$PICTURES")
    [[ $name == ours ]] && command=("$PROGRAM" "$PICTURES")
    fresh_home
    drive_start -- "${command[@]}"
    while drive_until '^painted ' 600; do
        read -ra words <<<"$DRIVEN"
        # Ours shows its main window too; the folder's is the gallery.
        [[ $name != ours || "${words[*]:3}" == "${CACHE##*/}" ]] && break
    done
    record "$name" "${words[1]}"
    drive "rest 600" '^(rest|busy) '
    [[ $(field 1) == rest ]] || echo "$name was still busy after 600 s" >&2
    record "$name-rss" "$(awk -v kb="$(field 3)" 'BEGIN { printf "%.1f", kb / 1024 }')"
    record "$name-rest" "$(awk -v ms="$(field 2)" 'BEGIN { printf "%.1f", ms / 1000 }')"
    drive_stop
}

values_reset "${programs[@]}"
rounds big_round "${programs[@]}"
for program in "${programs[@]}"; do
    printf -v "DETAIL_$program" 'resting RSS %s MB, rest after %s s' \
        "$(median "$program-rss" %.1f)" "$(median "$program-rest" %.1f)"
done
DETAILS=$DETAIL_ours line big_folder ms %.0f ours geeqie=geeqie
