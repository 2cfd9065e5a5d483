#!/usr/bin/env bash
# Caption writes into 300 JPEGs of 2-5 MB: our save, a plain durable copy of
# the same files (copy, flush file, flush folder), and exiv2 and exiftool
# doing the same edit in one process each, followed by a flush.
#
#   bench/jpeg.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# The last line reads:
#   jpeg_caption: ours X ms/file, copy Y, exiv2 Z, exiftool W, ratio to best peer R
set -euo pipefail

BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
BENCH="$BUILD_DIR/bench/jpeg_caption_bench"
COUNT=300
CACHE="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}/jpeg-$COUNT"
CAPTION="Bench caption written by the benchmark"

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the jpeg_caption_bench target)" >&2; exit 1; }

need_mb() {  # free space check before writing gigabytes
    local folder=$1 want=$2 have
    mkdir -p "$folder"
    have=$(df -Pm "$folder" | awk 'NR==2 {print $4}')
    if (( have < want )); then echo "need $want MB free in $folder, have $have" >&2; exit 1; fi
}

if [[ ! -f "$CACHE/.complete" ]]; then
    need_mb "$(dirname "$CACHE")" 2500
    rm -rf "$CACHE"
    echo "generating $COUNT files into $CACHE (once)" >&2
    "$BENCH" --generate "$CACHE" "$COUNT"
    touch "$CACHE/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-jpeg-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" 2500

fresh() {  # an untimed fresh copy of the files, flushed so no earlier write is pending
    rm -rf "$WORK/files" "$WORK/copy"
    mkdir -p "$WORK/files"
    cp "$CACHE"/*.jpg "$WORK/files/"
    sync -f "$WORK/files"
}

now_ns() { date +%s%N; }

ms_per_file() {  # start end
    awk -v a="$1" -v b="$2" -v n="$COUNT" 'BEGIN { printf "%.2f", (b - a) / 1e6 / n }'
}

fresh
copy=$("$BENCH" --copy "$WORK/files" "$WORK/copy" | sed -n 's/^ms_per_file=//p')

fresh
ours=$("$BENCH" --caption "$WORK/files" | sed -n 's/^ms_per_file=//p')

exiv2_ms=n/a
if command -v exiv2 >/dev/null; then
    fresh
    start=$(now_ns)
    exiv2 -M"set Iptc.Application2.Caption String $CAPTION" "$WORK"/files/*.jpg
    sync "$WORK"/files/*.jpg "$WORK/files"
    exiv2_ms=$(ms_per_file "$start" "$(now_ns)")
fi

exiftool_ms=n/a
if command -v exiftool >/dev/null; then
    fresh
    start=$(now_ns)
    exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$CAPTION" "$WORK/files"
    sync "$WORK"/files/*.jpg "$WORK/files"
    exiftool_ms=$(ms_per_file "$start" "$(now_ns)")
fi

best=$(printf '%s\n' "$exiv2_ms" "$exiftool_ms" | grep -v n/a | sort -g | head -1 || true)
ratio=n/a
[[ -n "$best" ]] && ratio=$(awk -v a="$ours" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
echo "jpeg_caption: ours $ours ms/file, copy $copy, exiv2 $exiv2_ms, exiftool $exiftool_ms, ratio to best peer $ratio"
