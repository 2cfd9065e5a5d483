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

BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
BENCH="$BUILD_DIR/bench/gallery_bench"
GENERATOR="$BUILD_DIR/bench/assets_bench"
RUNS=${QV_BENCH_RUNS:-3}
COUNT=500
COPIES=10
EDGE=114
ROOT="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}"
CACHE="$ROOT/gallery-12mp-$COUNT"
CACHE_BIG="$ROOT/gallery-12mp-$((COUNT * COPIES))"
TIME=/usr/bin/time
WORKERS=$(nproc)

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the gallery_bench target)" >&2; exit 1; }
[[ -x "$GENERATOR" ]] || { echo "missing $GENERATOR (build the assets_bench target)" >&2; exit 1; }
[[ -x "$TIME" ]] || { echo "missing $TIME (package time)" >&2; exit 1; }

need_mb() {  # free space check before writing the inputs
    local folder=$1 want=$2 have
    mkdir -p "$folder"
    have=$(df -Pm "$folder" | awk 'NR==2 {print $4}')
    if (( have < want )); then echo "need $want MB free in $folder, have $have" >&2; exit 1; fi
}

# About 2.7 MB a file, 1.4 GB in all; the 5,000 are links to the same files.
if [[ ! -f "$CACHE/.complete" ]]; then
    need_mb "$(dirname "$CACHE")" 2000
    rm -rf "$CACHE"
    echo "generating $COUNT files of 4000 x 3000 into $CACHE (once)" >&2
    "$GENERATOR" --generate "$CACHE" "$COUNT" 4000 3000
    touch "$CACHE/.complete"
fi
if [[ ! -f "$CACHE_BIG/.complete" ]]; then
    rm -rf "$CACHE_BIG"
    mkdir -p "$CACHE_BIG"
    for ((copy = 0; copy < COPIES; copy++)); do
        for file in "$CACHE"/*.jpg; do
            ln "$file" "$CACHE_BIG/c${copy}-$(basename "$file")"
        done
    done
    touch "$CACHE_BIG/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-gallery-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" 200
cat "$CACHE"/*.jpg >/dev/null  # into the page cache for every program alike

now_ns() { date +%s%N; }
elapsed_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) / 1e6 }'; }
median() {  # numbers on standard input
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# --- ours: the gallery, in its own settings folders -------------------------------
export QT_QPA_PLATFORM=offscreen
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
mkdir -p "$HOME"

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
        value() { sed -n "s/^$1=//p" "$WORK/out"; }
        (( $(value thumbnails) == expected )) || echo "the gallery made $(value thumbnails) of $expected thumbnails" >&2
        value all_ms >>"$WORK/all"
        value shown_ms >>"$WORK/shown"
        value visible_ms >>"$WORK/visible"
        value longest_turn_ms >>"$WORK/turn"
        awk '{ printf "%.1f\n", $1 / 1024 }' "$WORK/mem" >>"$WORK/peak"
    done
    g_all=$(median <"$WORK/all")
    g_shown=$(median <"$WORK/shown")
    g_visible=$(median <"$WORK/visible")
    g_turn=$(median <"$WORK/turn")
    g_peak=$(median <"$WORK/peak")
}

gallery "$CACHE" 1
single_ms=$g_all
gallery "$CACHE" 0
ours_ms=$g_all
ours_detail="shown $g_shown ms, first screen $g_visible ms, longest turn $g_turn ms, peak $g_peak MB, $WORKERS threads; 1 thread $single_ms ms"

files=("$CACHE"/*.jpg)
per_process=$(( (COUNT + WORKERS - 1) / WORKERS ))

# peer NAME COMMAND...: the files go to COMMAND in WORKERS processes at once;
# prints the median time in ms.
peer() {
    local i start
    : >"$WORK/times"
    for ((i = 0; i < RUNS; i++)); do
        rm -rf "$WORK/out-dir"
        mkdir -p "$WORK/out-dir"
        start=$(now_ns)
        printf '%s\0' "${files[@]}" | nice -n 19 xargs -0 -P "$WORKERS" -n "$per_process" "$@"
        elapsed_ms "$start" "$(now_ns)" >>"$WORK/times"
        echo >>"$WORK/times"
        made=$(find "$WORK/out-dir" -name '*.jpg' | wc -l)
        (( made == COUNT )) || echo "$1 made $made thumbnails" >&2
    done
    median <"$WORK/times"
}

# --- vipsthumbnail, one thread a process ------------------------------------------------
vips=n/a
if command -v vipsthumbnail >/dev/null; then
    vips_ms=$(VIPS_CONCURRENCY=1 peer vipsthumbnail -s "$EDGE" -o "$WORK/out-dir/%s.jpg")
    vips="$vips_ms ms"
fi

# --- ImageMagick (the real one: a stand-in named convert may shadow it) -------------
magick=n/a
MOGRIFY=""
for candidate in /usr/bin/mogrify-im6.q16 /usr/bin/mogrify /usr/bin/magick; do
    [[ -x "$candidate" ]] && { MOGRIFY=$candidate; break; }
done
if [[ -n "$MOGRIFY" ]]; then
    args=(-path "$WORK/out-dir" -define "jpeg:size=$((EDGE * 2))x$((EDGE * 2))" -thumbnail "${EDGE}x${EDGE}")
    [[ "$MOGRIFY" == */magick ]] && args=(mogrify "${args[@]}")
    im_ms=$(MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 peer "$MOGRIFY" "${args[@]}")
    magick="$im_ms ms"
else
    echo "ImageMagick is not installed (package imagemagick)" >&2
fi

best=$(printf '%s\n' "${vips_ms:-}" "${im_ms:-}" | grep -v '^$' | sort -g | head -1 || true)
ratio=n/a
[[ -n "$best" ]] && ratio=$(awk -v a="$ours_ms" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
line_hundreds="gallery_hundreds: ours $ours_ms ms ($ours_detail), vipsthumbnail $vips ($WORKERS processes), imagemagick $magick ($WORKERS processes), ratio to best peer $ratio"

# --- 5,000: memory and responsiveness at scale (no peer keeps a gallery) ----------
RUNS=1 gallery "$CACHE_BIG" 0
line_thousands="gallery_thousands: ours $g_all ms (shown $g_shown ms, first screen $g_visible ms, longest turn $g_turn ms, peak $g_peak MB, $WORKERS threads), ratio to best peer n/a"

echo "$line_hundreds"
echo "$line_thousands"
