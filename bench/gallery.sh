#!/usr/bin/env bash
# The program opening a folder as a user does, `Quorvel FOLDER`, on an X
# display (Xvfb, no window manager) with its default settings: the gallery
# window with its file-browser pane and the Exif and XMP plug-ins. Over 500
# JPEGs of 4000 x 3000 and over 5,000 (the same 500 files, hard-linked ten
# times) it is paged down as a user reading it would: a click into the grid,
# then Page Down as soon as the program reports every cell of the screen
# showing its own thumbnail (the gallery makes the next screens ahead
# meanwhile), until the last screen is complete. Timed from launch:
#   shown         the gallery window's first drawing reached the screen (X damage)
#   first screen  the first screen complete (reported by the program itself,
#                 app/QVBenchTrace.h)
#   all           the last screen complete: every picture had its thumbnail
#   peak          the program's peak resident memory (VmHWM)
# The thumbnail threads run one per core (the default) and, for comparison,
# one (the gallery preference). Next to it, the same 500 thumbnails (82 x 82,
# the default cell) made by vipsthumbnail and by ImageMagick, one file per
# process start, as many processes at once as the gallery has threads (xargs
# -P, each process on one thread, at nice 19 as the gallery's decoding
# threads), writing them into files. The files are in the page cache; every
# round runs ours, then each peer.
#
#   bench/gallery.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   gallery_hundreds: ours X ms [LOW-HIGH] (shown S ms, first screen V ms, peak M MB, N threads; 1 thread Y ms), vipsthumbnail ..., imagemagick ..., ratio to best peer R
#   gallery_thousands: ours X ms [LOW-HIGH] (shown ..., peak M MB, N threads), ratio to best peer n/a
# Lines: gallery_hundreds gallery_thousands
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
GENERATOR="$BUILD_DIR/bench/assets_bench"
SETTINGS="$BUILD_DIR/bench/bench_settings"
COUNT=500
COPIES=10
EDGE=82
CACHE="$QV_BENCH_CACHE/gallery-12mp-$COUNT"
CACHE_BIG="$QV_BENCH_CACHE/gallery-12mp-$((COUNT * COPIES))"
WORKERS=$(nproc)

need_program "$PROGRAM" "the Quorvel target"
need_program "$GENERATOR" "the assets_bench target"
need_program "$SETTINGS" "the bench_settings target"

# About 1.4 GB in all; the 5,000 are links to the same files.
gallery_jpegs "$GENERATOR" "$CACHE" "$COUNT"
gallery_links "$CACHE" "$CACHE_BIG" "$COPIES"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-gallery-bench.XXXXXX")
trap 'drive_stop; stop_desktop; rm -rf "$WORK"' EXIT
VALUES="$WORK/values"
need_mb "$WORK" 200
files=("$CACHE"/*.jpg)
warm "${files[@]}"
pictures_folder "$CACHE"
hundreds=$PICTURES
pictures_folder "$CACHE_BIG"
thousands=$PICTURES
start_desktop
find_mogrify

# open_gallery FOLDER KEY [THREADS]: one run of the program over FOLDER;
# records KEY (all), KEY-shown, KEY-first and KEY-peak (MB).
open_gallery() {
    local folder=$1 key=$2 threads=${3:-} name=${1##*/} shown="" window="" visible="" all=""
    local complete=false words
    fresh_home
    if [[ -n "$threads" ]]; then
        "$SETTINGS" --pref "$XDG_CONFIG_HOME/Quorvel/PrefFile.prf" QVGallery_ThumbnailWorkers "$threads"
    fi
    drive_start --trace -- "$PROGRAM" "$folder"
    # The program may report a complete screen before the display reports
    # the window drawn: the page turns once both are in.
    while [[ -z "$all" ]] && drive_until '^(painted|trace screen) ' 600; do
        read -ra words <<<"$DRIVEN"
        if [[ ${words[0]} == painted ]]; then
            [[ -z "$shown" && "${words[*]:3}" == "$name" ]] || continue
            shown=${words[1]} window=${words[2]}
            echo "click $window 0.6 0.5" >&"$DRIVE_IN"
        else
            # trace screen MS FIRST CELLS COUNT
            [[ ${words[3]} == 0 && -z "$visible" ]] && visible=${words[2]}
            if ((words[3] + words[4] >= words[5])); then all=${words[2]}; fi
            complete=true
        fi
        if $complete && [[ -n "$window" && -z "$all" ]]; then
            echo "key Next" >&"$DRIVE_IN"
            complete=false
        fi
    done
    [[ -n "$all" ]] || { echo "the gallery never completed its last screen" >&2; return 1; }
    drive memory '^memory '
    record "$key" "$all"
    record "$key-shown" "$shown"
    record "$key-first" "$visible"
    record "$key-peak" "$(awk -v kb="$(field 3)" 'BEGIN { printf "%.1f", kb / 1024 }')"
    drive_stop
}

hundreds_round() {
    case $1 in
        ours) open_gallery "$hundreds" ours ;;
        ours-1) open_gallery "$hundreds" ours-1 1 ;;
        *) thumbnail_peer "$1" "$EDGE" "$WORK/out" ;;
    esac
}

details() {  # KEY: the detail of a gallery line
    echo "shown $(median "$1-shown" %.0f) ms, first screen $(median "$1-first" %.0f) ms, peak $(median "$1-peak" %.1f) MB, $WORKERS threads"
}

if wants gallery_hundreds; then
    programs=(ours ours-1)
    command -v vipsthumbnail >/dev/null && programs+=(vipsthumbnail)
    [[ -n "$MOGRIFY" ]] && programs+=(imagemagick)
    values_reset "${programs[@]}"
    rounds hundreds_round "${programs[@]}"
    DETAILS="$(details ours); 1 thread $(median ours-1 %.0f) ms" line gallery_hundreds ms %.0f ours \
        "vipsthumbnail=vipsthumbnail" "imagemagick=imagemagick"
fi

if wants gallery_thousands; then
    values_reset thousands
    thousands_round() { open_gallery "$thousands" thousands; }
    rounds thousands_round thousands
    DETAILS="$(details thousands)" line gallery_thousands ms %.0f thousands
fi
exit 0
