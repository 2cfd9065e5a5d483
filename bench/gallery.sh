#!/usr/bin/env bash
# A gallery opened over 500 JPEGs of 4000 x 3000: the time until its window is
# first shown, until the first screen of thumbnails is there, and until every
# picture of the folder has its thumbnail (paging down screen by screen), next
# to the same 500 thumbnails (114 x 114, the normal cell size) made in one run
# by vipsthumbnail and by ImageMagick's mogrify. Each program runs under GNU
# time for its peak resident memory; the files are in the page cache.
#
#   bench/gallery.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# The last line reads:
#   gallery_thumbnails: ours X ms (shown S ms, first screen V ms) Y MB, vipsthumbnail ..., imagemagick ..., ratio to best peer R
set -euo pipefail

BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
BENCH="$BUILD_DIR/bench/gallery_bench"
GENERATOR="$BUILD_DIR/bench/assets_bench"
COUNT=500
EDGE=114
CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}/gallery-12mp-$COUNT"
TIME=/usr/bin/time

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the gallery_bench target)" >&2; exit 1; }
[[ -x "$GENERATOR" ]] || { echo "missing $GENERATOR (build the assets_bench target)" >&2; exit 1; }
[[ -x "$TIME" ]] || { echo "missing $TIME (package time)" >&2; exit 1; }

need_mb() {  # free space check before writing the inputs
    local folder=$1 want=$2 have
    mkdir -p "$folder"
    have=$(df -Pm "$folder" | awk 'NR==2 {print $4}')
    if (( have < want )); then echo "need $want MB free in $folder, have $have" >&2; exit 1; fi
}

# About 2.7 MB a file, 1.4 GB in all.
if [[ ! -f "$CACHE/.complete" ]]; then
    need_mb "$(dirname "$CACHE")" 2000
    rm -rf "$CACHE"
    echo "generating $COUNT files of 4000 x 3000 into $CACHE (once)" >&2
    "$GENERATOR" --generate "$CACHE" "$COUNT" 4000 3000
    touch "$CACHE/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-gallery-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" 200
cat "$CACHE"/*.jpg >/dev/null  # into the page cache for every program alike

now_ns() { date +%s%N; }
elapsed_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) / 1e6 }'; }
peak_mb() { awk '{ printf "%.1f", $1 / 1024 }' "$1"; }

# --- ours: the gallery, in its own settings folders -------------------------------
export QT_QPA_PLATFORM=offscreen
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$HOME"
if ! "$TIME" -f %M -o "$WORK/mem" "$BENCH" "$CACHE" 1 >"$WORK/out" 2>"$WORK/err"; then
    echo "gallery_bench failed" >&2
    cat "$WORK/err" >&2
    exit 1
fi
value() { sed -n "s/^$1=//p" "$WORK/out"; }
ours_ms=$(value all_ms)
shown_ms=$(value shown_ms)
visible_ms=$(value visible_ms)
made=$(value thumbnails)
ours_mb=$(peak_mb "$WORK/mem")
(( made == COUNT )) || echo "the gallery made $made thumbnails" >&2

files=("$CACHE"/*.jpg)

# --- vipsthumbnail ------------------------------------------------------------------
vips=n/a
if command -v vipsthumbnail >/dev/null; then
    mkdir -p "$WORK/vips"
    start=$(now_ns)
    "$TIME" -f %M -o "$WORK/mem" vipsthumbnail -s "$EDGE" -o "$WORK/vips/%s.jpg" "${files[@]}"
    vips_ms=$(elapsed_ms "$start" "$(now_ns)")
    vips="$vips_ms ms $(peak_mb "$WORK/mem") MB"
    made=$(find "$WORK/vips" -name '*.jpg' | wc -l)
    (( made == COUNT )) || echo "vipsthumbnail made $made thumbnails" >&2
fi

# --- ImageMagick (the real one: a stand-in named convert may shadow it) -------------
magick=n/a
MOGRIFY=""
for candidate in /usr/bin/mogrify-im6.q16 /usr/bin/mogrify /usr/bin/magick; do
    [[ -x "$candidate" ]] && { MOGRIFY=$candidate; break; }
done
if [[ -n "$MOGRIFY" ]]; then
    mkdir -p "$WORK/im"
    args=(-path "$WORK/im" -define "jpeg:size=$((EDGE * 2))x$((EDGE * 2))" -thumbnail "${EDGE}x${EDGE}")
    [[ "$MOGRIFY" == */magick ]] && args=(mogrify "${args[@]}")
    start=$(now_ns)
    "$TIME" -f %M -o "$WORK/mem" "$MOGRIFY" "${args[@]}" "${files[@]}"
    im_ms=$(elapsed_ms "$start" "$(now_ns)")
    magick="$im_ms ms $(peak_mb "$WORK/mem") MB"
    made=$(find "$WORK/im" -name '*.jpg' | wc -l)
    (( made == COUNT )) || echo "ImageMagick made $made thumbnails" >&2
else
    echo "ImageMagick is not installed (package imagemagick)" >&2
fi

best=$(printf '%s\n' "${vips_ms:-}" "${im_ms:-}" | grep -v '^$' | sort -g | head -1 || true)
ratio=n/a
[[ -n "$best" ]] && ratio=$(awk -v a="$ours_ms" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
echo "gallery_thumbnails: ours $ours_ms ms (shown $shown_ms ms, first screen $visible_ms ms) $ours_mb MB, vipsthumbnail $vips, imagemagick $magick, ratio to best peer $ratio"
