#!/usr/bin/env bash
# A gallery of thumbnail bombs opened as a user does, `Quorvel FOLDER`, on an X
# display (Xvfb, no window manager, a D-Bus session) with its default
# settings: 200 small files whose decoding would take gigabytes each (bench/
# thumb_bombs.cpp: progressive JPEGs claiming 30,000 x 30,000 pixels, 16-bit
# PNGs of 10,000 x 10,000, TIFFs of 65,535 samples a pixel, deflate TIFFs of
# 10,950 x 10,950, Photoshop documents claiming 16,000 and 30,000 a side,
# progressive JPEGs of 4,000 x 3,000 followed by 20,000 empty scans) and
# one real picture first, the seven pictures whose XMP once got past the
# program's XMP check and crashed it and the files that reached the XMP
# Toolkit past the program's reading of their format (GIFs without a packet
# mark or over the byte cap, a UCF zip claiming 3 GiB, also under picture
# names) (tests/support/tools/MakeXmpCrashForms.cpp, 200,000 levels deep), and
# the forms of the XMP property caps: a JPEG and a sidecar over the total, and
# 50 JPEGs whose XMP is at the caps (QV_BENCH_CRASH_FILES names another folder
# of such files instead). While the thumbnails are made, the first cell (the real picture) is
# double-clicked and its editor window must appear.
#
# gallery_bombs: the time from launch until the program rests (under 2 % of a
# core over a whole second, the start of that second), beside gThumb started
# the same way on the same folder (`gthumb FOLDER`, a grid of thumbnails as it
# comes), each under GNU time -v. Fresh settings and thumbnail caches every
# round; the files are in the page cache. Details:
#   peak          the peak resident memory as GNU time reports it (Maximum
#                 resident set size), the whole run
#   opened        (ours) from the second click of the double-click to the
#                 editor window of the real picture appearing
# A program that ends before it rests fails the line.
#
#   bench/gallery_bombs.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   gallery_bombs: ours X ms [LOW-HIGH] (peak M MB, opened O ms), gthumb Y ms [..] (peak ..), ratio to best peer R; load ..
# Lines: gallery_bombs
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
GENERATOR="$BUILD_DIR/bench/thumb_bombs"
COUNT=$(scaled 200)
CACHE="$QV_BENCH_CACHE/thumb-bombs-$COUNT"
CRASH_FILES=${QV_BENCH_CRASH_FILES:-}
CRASH_GENERATOR="$BUILD_DIR/bin/make_xmp_crash_forms"
# The first cell of the gallery window at its default size, beside the
# file-browser pane: where the double-click goes (fractions of the window).
CELL_X=0.31
CELL_Y=0.21

need_program "$PROGRAM" "the Quorvel target"
need_program "$GENERATOR" "the thumb_bombs target"
[[ -x /usr/bin/time ]] || { echo "GNU time is not installed (package time)" >&2; exit 1; }

if [[ ! -f "$CACHE/.complete" ]]; then
    need_mb "$(dirname "$CACHE")" 200
    rm -rf "$CACHE"
    echo "generating $COUNT thumbnail bombs into $CACHE (once)" >&2
    "$GENERATOR" "$CACHE" "$COUNT" >/dev/null
    touch "$CACHE/.complete"
fi

if [[ -z "$CRASH_FILES" ]]; then
    need_program "$CRASH_GENERATOR" "the make_xmp_crash_forms target"
    # The folder's name changes with what it holds, so an older cache is not taken.
    CRASH_FILES="$QV_BENCH_CACHE/xmp-crash-forms-2"
    if [[ ! -f "$CRASH_FILES/.complete" ]]; then
        rm -rf "$CRASH_FILES"
        mkdir -p "$CRASH_FILES"
        "$CRASH_GENERATOR" "$CRASH_FILES" >/dev/null
        "$CRASH_GENERATOR" "$CRASH_FILES" --caps 50 >/dev/null
        touch "$CRASH_FILES/.complete"
    fi
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-bombs-bench.XXXXXX")
trap 'drive_stop; stop_desktop; rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
pictures_folder "$CACHE"
bombs=$PICTURES
if [[ -n "$CRASH_FILES" ]]; then
    [[ -d "$CRASH_FILES" ]] || { echo "QV_BENCH_CRASH_FILES=$CRASH_FILES is no folder" >&2; exit 1; }
    # Named to stand right after the real picture, on the first screen, where
    # the gallery reads their captions while the thumbnails are made.
    for file in "$CRASH_FILES"/*; do cp -a "$file" "$bombs/001-${file##*/}"; done
fi
warm "$bombs"/*
start_desktop

programs=(ours)
if command -v gthumb >/dev/null; then programs+=(gthumb); else echo "gthumb is not installed" >&2; fi

# The peak resident memory GNU time reported, in MB.
peak_mb() {
    awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$WORK/time"
}

bombs_round() {
    local program=$1 command words window="" sent
    fresh_home
    rm -f "$WORK/time"
    case $program in
        ours) command=("$PROGRAM" "$bombs") ;;
        *) command=("$program" "$bombs") ;;
    esac
    drive_start --wrapped -- /usr/bin/time -v -o "$WORK/time" "${command[@]}"
    if [[ $program == ours ]]; then
        # The gallery's window (ours shows its main window too).
        while [[ -z "$window" ]] && drive_until '^painted ' 600; do
            read -ra words <<<"$DRIVEN"
            [[ "${words[*]:3}" == "${bombs##*/}" ]] && window=${words[2]}
        done
        drive "click $window $CELL_X $CELL_Y" '^sent '
        drive "click $window $CELL_X $CELL_Y" '^sent '
        sent=$(field 2)
        drive_until '^mapped .*000-harbour' 120
        record ours-opened "$(awk -v a="$(field 2)" -v b="$sent" 'BEGIN { printf "%.1f", a - b }')"
    fi
    drive "rest 540" '^(rest|busy) '
    [[ $(field 1) == rest ]] || echo "$program was still busy after 540 s" >&2
    record "$program" "$(field 2)"
    drive memory '^memory '
    drive_stop
    [[ -s "$WORK/time" ]] || { echo "$program: GNU time wrote no report" >&2; return 1; }
    record "$program-peak" "$(peak_mb)"
}

if wants gallery_bombs; then
    values_reset "${programs[@]}" ours-opened ours-peak gthumb-peak
    rounds bombs_round "${programs[@]}"
    [[ " ${programs[*]} " == *" gthumb "* ]] && DETAIL_gthumb="peak $(median gthumb-peak %.1f) MB"
    DETAILS="peak $(median ours-peak %.1f) MB, opened $(median ours-opened %.0f) ms" \
        line gallery_bombs ms %.0f ours gthumb=gthumb
fi
exit 0
