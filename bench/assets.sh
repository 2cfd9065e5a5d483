#!/usr/bin/env bash
# The gallery's two bulk reads, each next to other programs doing the same
# work over the same files in one process, and a plain read of each file's
# first 64 KiB (the floor for anything that looks at a file's head):
#   captions:   1,000 captioned JPEGs listed as a folder, every caption read;
#               exiv2 and exiftool read the IPTC caption of the same files.
#   thumbnails: 300 JPEGs of 12 megapixels fitted into 202 x 202;
#               vipsthumbnail -s 202 makes the same thumbnails.
# Every program runs as a process of its own under GNU time; the times are
# wall clock per file from start to exit, the medians of several runs with
# the files in the page cache, and the memory is the peak resident size.
#
#   bench/assets.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
#   QV_BENCH_RUNS=N                  runs per program (default 3)
# The last two lines read:
#   assets_captions: ours X ms/file Y MB, read64k ..., exiv2 ..., exiftool ..., ratio to best peer R
#   assets_thumbnails: ours X ms/file Y MB, read64k ..., vipsthumbnail ..., ratio to best peer R
set -euo pipefail

BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
BENCH="$BUILD_DIR/bench/assets_bench"
RUNS=${QV_BENCH_RUNS:-3}
CACHE_ROOT="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}"
CAPTION_COUNT=1000
THUMB_COUNT=300
CAPTION_DIR="$CACHE_ROOT/assets-captions-$CAPTION_COUNT"
THUMB_DIR="$CACHE_ROOT/assets-12mp-$THUMB_COUNT"
TIME=/usr/bin/time

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the assets_bench target)" >&2; exit 1; }
[[ -x "$TIME" ]] || { echo "missing $TIME (package time)" >&2; exit 1; }

need_mb() {  # free space check before writing the inputs
    local folder=$1 want=$2 have
    mkdir -p "$folder"
    have=$(df -Pm "$folder" | awk 'NR==2 {print $4}')
    if (( have < want )); then echo "need $want MB free in $folder, have $have" >&2; exit 1; fi
}

generate() {  # folder count width height megabytes-needed
    local folder=$1
    [[ -f "$folder/.complete" ]] && return 0
    need_mb "$(dirname "$folder")" "$5"
    rm -rf "$folder"
    echo "generating $2 files of $3 x $4 into $folder (once)" >&2
    "$BENCH" --generate "$folder" "$2" "$3" "$4"
    touch "$folder/.complete"
}

# About 0.26 MB and 2.7 MB a file (about 0.3 GB and 0.8 GB).
generate "$CAPTION_DIR" "$CAPTION_COUNT" 1200 900 500
generate "$THUMB_DIR" "$THUMB_COUNT" 4000 3000 1500

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-assets-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" 100

now_ns() { date +%s%N; }

median() {  # numbers on standard input
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure COUNT COMMAND...: runs the command RUNS times and prints
# "MS_PER_FILE PEAK_MB" (medians); the command's output goes to $WORK/out.
measure() {
    local count=$1 start end i
    shift
    : >"$WORK/times"
    : >"$WORK/peaks"
    for ((i = 0; i < RUNS; i++)); do
        start=$(now_ns)
        if ! "$TIME" -f %M -o "$WORK/mem" "$@" >"$WORK/out" 2>"$WORK/err"; then
            echo "failed: $*" >&2
            cat "$WORK/err" >&2
            return 1
        fi
        end=$(now_ns)
        awk -v a="$start" -v b="$end" -v n="$count" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 / n }' >>"$WORK/times"
        awk '{ printf "%.1f\n", $1 / 1024 }' "$WORK/mem" >>"$WORK/peaks"
    done
    echo "$(median <"$WORK/times") $(median <"$WORK/peaks")"
}

warm() { cat "$1"/*.jpg >/dev/null; }

show() {  # label "MS MB"
    [[ "$2" == n/a ]] && { echo "$1 n/a"; return; }
    set -- "$1" $2
    echo "$1 $2 ms/file $3 MB"
}

ratio() {  # ours peers...
    local ours=$1 best
    shift
    best=$(printf '%s\n' "$@" | grep -v n/a | sort -g | head -1 || true)
    if [[ -n "$best" ]]; then awk -v a="$ours" -v b="$best" 'BEGIN { printf "%.2f", a / b }'; else echo n/a; fi
}

# --- captions ---------------------------------------------------------------
warm "$CAPTION_DIR"
files=("$CAPTION_DIR"/*.jpg)
cap_read=$(measure "$CAPTION_COUNT" head -q -c 65536 "${files[@]}")
cap_ours=$(measure "$CAPTION_COUNT" "$BENCH" --captions "$CAPTION_DIR")
cap_exiv2=n/a
if command -v exiv2 >/dev/null; then
    cap_exiv2=$(measure "$CAPTION_COUNT" exiv2 -q -g Iptc.Application2.Caption -Pv "${files[@]}")
    read_back=$(grep -c "Caption of bench picture" "$WORK/out" || true)
    (( read_back == CAPTION_COUNT )) || echo "exiv2 read $read_back captions" >&2
fi
cap_exiftool=n/a
if command -v exiftool >/dev/null; then
    cap_exiftool=$(measure "$CAPTION_COUNT" exiftool -j -IPTC:Caption-Abstract "$CAPTION_DIR")
    read_back=$(grep -c "Caption of bench picture" "$WORK/out" || true)
    (( read_back == CAPTION_COUNT )) || echo "exiftool read $read_back captions" >&2
fi

ms() { [[ "$1" == n/a ]] && echo n/a || echo "${1%% *}"; }
captions_line="assets_captions: $(show ours "$cap_ours"), $(show read64k "$cap_read"), $(show exiv2 "$cap_exiv2"), $(show exiftool "$cap_exiftool"), ratio to best peer $(ratio "$(ms "$cap_ours")" "$(ms "$cap_exiv2")" "$(ms "$cap_exiftool")")"

# --- thumbnails -------------------------------------------------------------
warm "$THUMB_DIR"
files=("$THUMB_DIR"/*.jpg)
th_read=$(measure "$THUMB_COUNT" head -q -c 65536 "${files[@]}")
th_ours=$(measure "$THUMB_COUNT" "$BENCH" --thumbs "$THUMB_DIR")
th_vips=n/a
if command -v vipsthumbnail >/dev/null; then
    mkdir -p "$WORK/vips"
    th_vips=$(measure "$THUMB_COUNT" vipsthumbnail -s 202 -o "$WORK/vips/%s.jpg" "${files[@]}")
    made=$(find "$WORK/vips" -name '*.jpg' | wc -l)
    (( made == THUMB_COUNT )) || echo "vipsthumbnail made $made thumbnails" >&2
fi
thumbs_line="assets_thumbnails: $(show ours "$th_ours"), $(show read64k "$th_read"), $(show vipsthumbnail "$th_vips"), ratio to best peer $(ratio "$(ms "$th_ours")" "$(ms "$th_vips")")"

echo "$captions_line"
echo "$thumbs_line"
