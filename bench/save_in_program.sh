#!/usr/bin/env bash
# What a user waits for when saving in the program: a picture of 2-5 MB that
# carries Exif, XMP and IPTC open in the caption editor (`Quorvel FILE` on an
# X display, Xvfb without a window manager, with the Exif and XMP plug-ins);
# a letter typed into the focused field (the headline), then Ctrl+S. Timed
# from the key press until the program has handled it and its run loop waits
# again (it reports so itself, app/QVBenchTrace.h): the save is then
# committed, file and folder flushed. The editor stays open over the rounds;
# each round saves in it. A key pressed in a running program has no like in
# another program's process started from its launch, so there is no peer and
# no ratio: the line is the wait itself.
#
#   bench/save_in_program.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   save_in_program: ours X ms [LOW-HIGH] (picture of M MB), ratio to best peer n/a; load ..
# Lines: save_in_program
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
PIXELS="$BUILD_DIR/bench/jpeg_caption_bench"
COUNT=$(scaled 300)
# The save benchmark's inputs: made once, shared.
CACHE="$QV_BENCH_CACHE/save-$COUNT"

need_program "$PROGRAM" "the Quorvel target"
need_program "$PIXELS" "the jpeg_caption_bench target"
command -v exiftool >/dev/null || { echo "exiftool is needed to make the inputs" >&2; exit 1; }
tagged_jpegs "$PIXELS" "$CACHE" "$COUNT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-save-in-program-bench.XXXXXX")
trap 'drive_stop; stop_desktop; rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
pictures=("$CACHE"/*.jpg)
mkdir -p "$WORK/ours"
cp "${pictures[0]}" "$WORK/ours/picture.jpg"
sync -f "$WORK"
start_desktop
fresh_home

drive_start --trace -- "$PROGRAM" "$WORK/ours/picture.jpg"
drive_until '^painted [^ ]+ [0-9]+ picture\.jpg$'
editor=$(field 3)
drive_until '^trace ready '
drive "focus $editor" '^focused '

save_round() {
    local start inode
    inode=$(stat -c %i "$WORK/ours/picture.jpg")
    drive "key a" '^sent '
    drive_until '^trace input '
    drive "key ctrl+s" '^sent '
    start=$(field 2)
    drive_until '^trace input '
    record ours "$(awk -v a="$start" -v b="$(field 3)" 'BEGIN { printf "%.1f", b - a }')"
    # A save replaces the file: the same one means nothing was saved.
    [[ $(stat -c %i "$WORK/ours/picture.jpg") != "$inode" ]] || echo "Ctrl+S saved nothing" >&2
}

values_reset ours
rounds save_round ours
drive_stop
DETAILS="picture of $(stat -c %s "$WORK/ours/picture.jpg" | awk '{ printf "%.1f", $1 / 1048576 }') MB" \
    line save_in_program ms %.1f ours
