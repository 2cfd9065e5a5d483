#!/usr/bin/env bash
# A gallery opened over 500 JPEGs of 4000 x 3000 and over 5,000 (the same 500
# files, hard-linked ten times), paged down as a user reading it would: the
# next screen as soon as every cell in view shows its thumbnail (the gallery
# makes the next screens ahead meanwhile), until every picture has had its
# thumbnail. It reports the time until the window is first shown,
# until the first screen is there, until the last thumbnail, the peak resident
# memory and the longest turn of the run loop meanwhile. The gallery runs with
# its thumbnail threads at one per core and, for comparison, with one thread.
# Next to it, the same 500 thumbnails (114 x 114, the normal cell size) made by
# vipsthumbnail and by ImageMagick, run as many processes at once as the
# gallery has threads (xargs -P, each process on one thread, at nice 19 as the
# gallery's decoding threads), every program
# writing its thumbnails (ours into memory, the peers into files: the peers'
# cost of writing is small next to decoding 12 megapixels). The files are in
# the page cache; each time is the median of QV_BENCH_RUNS runs (default 3).
#
#   bench/gallery.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# The last two lines read:
#   gallery_hundreds: ours X ms (shown S ms, first screen V ms, longest turn T ms, peak M MB, N threads; 1 thread Y ms), vipsthumbnail ..., imagemagick ..., ratio to best peer R
#   gallery_thousands: ours X ms (shown ..., peak M MB, N threads), ratio to best peer n/a
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/gallery_bench"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=500
COPIES=10
EDGE=114
CACHE="$QV_BENCH_CACHE/gallery-12mp-$COUNT"
CACHE_BIG="$QV_BENCH_CACHE/gallery-12mp-$((COUNT * COPIES))"
TIME=/usr/bin/time
WORKERS=$(nproc)

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the gallery_bench target)" >&2; exit 1; }
[[ -x "$GENERATOR" ]] || { echo "missing $GENERATOR (build the assets_bench target)" >&2; exit 1; }
[[ -x "$TIME" ]] || { echo "missing $TIME (package time)" >&2; exit 1; }

# About 1.4 GB in all; the 5,000 are links to the same files.
gallery_jpegs "$GENERATOR" "$CACHE" "$COUNT"
gallery_links "$CACHE" "$CACHE_BIG" "$COPIES"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-gallery-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" 200
files=("$CACHE"/*.jpg)
warm "${files[@]}"

# --- ours: the gallery, in its own settings folders -------------------------------
export QT_QPA_PLATFORM=offscreen
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$HOME"

value() { sed -n "s/^$1=//p" "$WORK/out"; }  # KEY: the value the last gallery run printed

# gallery FOLDER WORKERS: runs the gallery RUNS times; sets g_all g_shown
# g_visible g_turn g_peak (medians; peak from GNU time) and checks the count.
gallery() {
    local folder=$1 workers=$2 expected i name
    expected=$(find "$folder" -name '*.jpg' | wc -l)
    for name in all shown visible turn peak; do : >"$WORK/$name"; done
    for ((i = 0; i < RUNS; i++)); do
        if ! "$TIME" -f %M -o "$WORK/mem" "$BENCH" "$folder" 1 "$workers" >"$WORK/out" 2>"$WORK/err"; then
            echo "gallery_bench failed ($folder, $workers threads)" >&2
            cat "$WORK/err" >&2
            exit 1
        fi
        (( $(value thumbnails) == expected )) || echo "the gallery made $(value thumbnails) of $expected thumbnails" >&2
        value all_ms >>"$WORK/all"
        value shown_ms >>"$WORK/shown"
        value visible_ms >>"$WORK/visible"
        value longest_turn_ms >>"$WORK/turn"
        awk '{ printf "%.1f\n", $1 / 1024 }' "$WORK/mem" >>"$WORK/peak"
    done
    g_all=$(median %.1f <"$WORK/all")
    g_shown=$(median %.1f <"$WORK/shown")
    g_visible=$(median %.1f <"$WORK/visible")
    g_turn=$(median %.1f <"$WORK/turn")
    g_peak=$(median %.1f <"$WORK/peak")
}

gallery "$CACHE" 1
single_ms=$g_all
gallery "$CACHE" 0
ours_ms=$g_all
ours_detail="shown $g_shown ms, first screen $g_visible ms, longest turn $g_turn ms, peak $g_peak MB, $WORKERS threads; 1 thread $single_ms ms"

# --- vipsthumbnail and ImageMagick, one thread a process -------------------------
thumbnail_peers "$EDGE" "$WORK/out-dir" %.1f
[[ -n "$im_ms" ]] || echo "ImageMagick is not installed (package imagemagick)" >&2
vips=${vips_ms:+$vips_ms ms}
magick=${im_ms:+$im_ms ms}
ratio=$(ratio "$ours_ms" "$vips_ms" "$im_ms")
line_hundreds="gallery_hundreds: ours $ours_ms ms ($ours_detail), vipsthumbnail ${vips:-n/a} ($WORKERS processes), imagemagick ${magick:-n/a} ($WORKERS processes), ratio to best peer $ratio"

# --- 5,000: memory and responsiveness at scale (no peer keeps a gallery) ----------
RUNS=1 gallery "$CACHE_BIG" 0
line_thousands="gallery_thousands: ours $g_all ms (shown $g_shown ms, first screen $g_visible ms, longest turn $g_turn ms, peak $g_peak MB, $WORKERS threads), ratio to best peer n/a"

echo "$line_hundreds"
echo "$line_thousands"
