#!/usr/bin/env bash
# The program opening a folder as a user does, `Quorvel FOLDER`, on an X
# display (Xvfb, no window manager, a D-Bus session as a desktop has) with its
# default settings: the gallery window with its file-browser pane and the
# Exif and XMP plug-ins.
#
# gallery_hundreds: over 500 JPEGs of 4000 x 3000, beside Geeqie and gThumb
# started the same way on the same folder (`geeqie FOLDER`, `gthumb FOLDER`,
# as the startup line starts them), each in its own default window; Geeqie
# set to show its files as thumbnails (its icon view, thumbnails on; by
# default it lists names), gThumb as it comes (a grid of thumbnails). Fresh
# settings and thumbnail caches every round. The peers make and cache a
# thumbnail of every file of the folder before they rest; ours makes those of
# the screen shown (and a few screens ahead) and stops. So the line gives two
# figures, each the same thing for every program. Timed from launch:
#   first screen  (the line's figure) the first complete visible screen: the
#                 first moment from which on the window shows what it shows
#                 at rest, every picture in view drawn, seen by the driver
#                 alike for every program (bench/xdrive.cpp "complete": no
#                 square of 64 x 64 pixels differs from the window at rest;
#                 a status line or a bar may)
#   all made      every thumbnail of the folder made: a peer's rest (under 2 %
#                 of a core over a whole second, the start of that second);
#                 ours paged down to its last screen as gallery_thousands
#                 does, until its last cell shows its thumbnail
# with, in the details, ours' own report of its first screen
# (app/QVBenchTrace.h), the first paint (its window showing the folder first
# drawn, X damage), ours' rest without paging, the peak resident memory
# (VmHWM) at rest and the thumbnails each left on disk.
#
# gallery_thousands: over 5,000 (the same 500 files, hard-linked ten times)
# the gallery is paged down as a user reading it would: a click into the
# grid, then Page Down as soon as the program reports every cell of the
# screen showing its own thumbnail (it makes the next screens ahead
# meanwhile), until the last screen is complete; timed from launch to the
# last screen, with the window's first drawing, the first screen and the peak
# memory. No peer pages this way.
#
# The files are in the page cache; every round runs ours, then each peer.
#
#   bench/gallery.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# Prints:
#   gallery_hundreds: ours X ms [LOW-HIGH] (first complete visible screen; all made A ms [..], ratio to best peer's all made Q; own report V ms, first paint P ms, rest T ms, peak M MB, cached C), geeqie Y ms [..] (all made .. ms [..], first paint .., peak .., cached ..), gthumb ..., ratio to best peer R; load ..
#   gallery_thousands: ours X ms [LOW-HIGH] (shown S ms, first screen V ms, peak M MB), ratio to best peer n/a; load ..
# Lines: gallery_hundreds gallery_thousands
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

PROGRAM="$BUILD_DIR/bin/Quorvel"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=$(scaled 500)
COPIES=10
CACHE="$QV_BENCH_CACHE/gallery-12mp-$COUNT"
CACHE_BIG="$QV_BENCH_CACHE/gallery-12mp-$((COUNT * COPIES))"

need_program "$PROGRAM" "the Quorvel target"
need_program "$GENERATOR" "the assets_bench target"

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

peers=()
for peer in geeqie gthumb; do
    if command -v "$peer" >/dev/null; then peers+=("$peer"); else echo "$peer is not installed" >&2; fi
done

# Geeqie's settings as it writes them, with its files shown as thumbnails:
# made once, by a Geeqie started and quit on a fresh home; each round starts
# from a copy.
geeqie_settings() {
    local settings
    fresh_home
    settings="$XDG_CONFIG_HOME/geeqie/geeqierc.xml"
    drive_start -- geeqie "$hundreds"
    drive_until '^painted '
    geeqie --remote --quit >/dev/null 2>&1 || true
    drive_until '^exited ' 60 || true
    drive_stop
    [[ -f "$settings" ]] || { echo "Geeqie wrote no settings" >&2; return 1; }
    sed -e 's/file_view_type = "[0-9]*"/file_view_type = "1"/' \
        -e 's/show_thumbnails = "false"/show_thumbnails = "true"/' "$settings" >"$WORK/geeqierc.xml"
    grep -q 'show_thumbnails = "true"' "$WORK/geeqierc.xml" || {
        echo "Geeqie's settings have no thumbnail switch" >&2
        return 1
    }
}

# open_gallery FOLDER KEY: one run of the program over FOLDER;
# records KEY (all), KEY-shown, KEY-first and KEY-peak (MB).
open_gallery() {
    local folder=$1 key=$2 name=${1##*/} shown="" window="" visible="" all=""
    local complete=false words
    fresh_home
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

# at_rest PROGRAM: one launch of PROGRAM over the 500; records PROGRAM (ms to
# rest), PROGRAM-screen (the first complete visible screen), PROGRAM-paint,
# PROGRAM-first (ours' own report), PROGRAM-peak (MB) and PROGRAM-cached.
at_rest() {
    local program=$1 command words paint first
    fresh_home
    case $program in
        ours) command=(--trace -- "$PROGRAM" "$hundreds") ;;
        geeqie)
            mkdir -p "$XDG_CONFIG_HOME/geeqie"
            cp "$WORK/geeqierc.xml" "$XDG_CONFIG_HOME/geeqie/geeqierc.xml"
            command=(-- geeqie "$hundreds")
            ;;
        *) command=(-- "$program" "$hundreds") ;;
    esac
    drive_start "${command[@]}"
    # Ours may report its first screen (trace screen MS FIRST CELLS COUNT,
    # FIRST 0) before the display reports the window drawn: both are awaited.
    paint="" first=""
    [[ $program == ours ]] || first=none
    while [[ -z "$paint" || -z "$first" ]] && drive_until '^(painted|trace screen) ' 600; do
        read -ra words <<<"$DRIVEN"
        if [[ ${words[0]} == painted ]]; then
            # Ours shows its main window too; the folder's is the gallery.
            if [[ -z "$paint" && ($program != ours || "${words[*]:3}" == "${hundreds##*/}") ]]; then
                paint=${words[1]}
                # Its looks are kept from here on (answered "frames WINDOW").
                echo "frames ${words[2]}" >&"$DRIVE_IN"
            fi
        elif [[ -z "$first" && ${words[3]} == 0 ]]; then
            first=${words[2]}
        fi
    done
    record "$program-paint" "$paint"
    [[ $program == ours ]] && record ours-first "$first"
    # Under the driver's own wait for an answer (600 s).
    drive "rest 540" '^(rest|busy) '
    [[ $(field 1) == rest ]] || echo "$program was still busy after 540 s" >&2
    record "$program" "$(field 2)"
    drive complete '^complete '
    if [[ $(field 2) == none ]]; then
        echo "$program: no look of its window matched the window at rest ($DRIVEN)" >&2
    else
        record "$program-screen" "$(field 2)"
    fi
    drive memory '^memory '
    record "$program-peak" "$(awk -v kb="$(field 3)" 'BEGIN { printf "%.1f", kb / 1024 }')"
    record "$program-cached" "$(find "$XDG_CACHE_HOME" -type f \( -name '*.png' -o -name '*.jpg' \) | wc -l)"
    drive_stop
}

details() {  # KEY: the detail of a paged gallery line
    echo "shown $(median "$1-shown" %.0f) ms, first screen $(median "$1-first" %.0f) ms, peak $(median "$1-peak" %.1f) MB"
}

if wants gallery_hundreds; then
    [[ " ${peers[*]:-} " == *" geeqie "* ]] && { geeqie_settings || peers=("${peers[@]/geeqie/}"); }
    programs=(ours)
    for peer in "${peers[@]}"; do [[ -n "$peer" ]] && programs+=("$peer"); done
    keys=()
    for program in "${programs[@]}"; do keys+=("$program" "$program-screen"); done
    values_reset "${keys[@]}" ours-all
    # Ours twice a round: left to rest, and paged to its last screen.
    hundreds_round() {
        if [[ $1 == ours-paged ]]; then open_gallery "$hundreds" ours-all; else at_rest "$1"; fi
    }
    rounds hundreds_round ours ours-paged "${programs[@]:1}"
    # A peer at rest has made every thumbnail: its all-made figure.
    all_made=()
    for program in "${programs[@]:1}"; do all_made+=("$(median "$program" %.0f)"); done
    for program in "${programs[@]:1}"; do
        printf -v "DETAIL_${program}_screen" 'all made %s, first paint %s ms, peak %s MB, cached %s' \
            "$(shown "$program" %.0f ms)" "$(median "$program-paint" %.0f)" \
            "$(median "$program-peak" %.1f)" "$(median "$program-cached" %.0f)"
    done
    DETAILS="first complete visible screen; all made $(shown ours-all %.0f ms), ratio to best peer's all made $(ratio "$(median ours-all %.0f)" "${all_made[@]}"); own report $(median ours-first %.0f) ms, first paint $(median ours-paint %.0f) ms, rest $(median ours %.0f) ms, peak $(median ours-peak %.1f) MB, cached $(median ours-cached %.0f)" \
        line gallery_hundreds ms %.0f ours-screen geeqie=geeqie-screen gthumb=gthumb-screen
fi

if wants gallery_thousands; then
    values_reset thousands
    thousands_round() { open_gallery "$thousands" thousands; }
    rounds thousands_round thousands
    DETAILS="$(details thousands)" line gallery_thousands ms %.0f thousands
fi
exit 0
