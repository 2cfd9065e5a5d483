#!/usr/bin/env bash
# Caption writes into 30 TIFFs of 50 MB and 30 copies of a real CR2 through
# the program's save road, beside exiv2 and exiftool writing the same caption
# (each followed by a flush of the files, the durability our save has).
#
#   bench/tiff.sh [BUILD_DIR]      (default: $QV_BUILD_DIR or ./build)
# The last lines read:
#   tiff_caption: ours X ms/file, exiv2 Y, exiftool Z, ratio to best peer R
#   cr2_caption: ours X ms/file, exiv2 Y, exiftool Z, ratio to best peer R
set -euo pipefail

BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
BENCH="$BUILD_DIR/bench/tiff_caption_bench"
COUNT=30
CACHE_ROOT="${QV_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-bench}"
REAL_CR2=/usr/share/doc/rawtran/IMG_5952.CR2
CAPTION="Bench caption written by the benchmark"

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the tiff_caption_bench target)" >&2; exit 1; }

need_mb() {
    local folder=$1 want=$2 have
    mkdir -p "$folder"
    have=$(df -Pm "$folder" | awk 'NR==2 {print $4}')
    if (( have < want )); then echo "need $want MB free in $folder, have $have" >&2; exit 1; fi
}

TIFFS="$CACHE_ROOT/tiff-$COUNT-50mb"
if [[ ! -f "$TIFFS/.complete" ]]; then
    need_mb "$CACHE_ROOT" 1700
    rm -rf "$TIFFS"
    echo "generating $COUNT TIFFs into $TIFFS (once)" >&2
    "$BENCH" --generate "$TIFFS" "$COUNT" 50
    touch "$TIFFS/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-tiff-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

fresh() {  # an untimed fresh copy, flushed so no earlier write is pending
    rm -rf "$WORK/files"
    mkdir -p "$WORK/files"
    cp "$1"/* "$WORK/files/"
    sync -f "$WORK/files"
}

now_ns() { date +%s%N; }
ms_per_file() { awk -v a="$1" -v b="$2" -v n="$COUNT" 'BEGIN { printf "%.2f", (b - a) / 1e6 / n }'; }

# One line for the files of a folder: NAME SOURCE
run() {
    local name=$1 source=$2 ours exiv2_ms=n/a exiftool_ms=n/a start best ratio=n/a
    need_mb "$WORK" $(( $(du -sm "$source" | cut -f1) * 2 + 100 ))
    fresh "$source"
    start=$(now_ns)
    "$BENCH" --caption "$WORK/files" >/dev/null
    ours=$(ms_per_file "$start" "$(now_ns)")
    if command -v exiv2 >/dev/null; then
        fresh "$source"
        start=$(now_ns)
        exiv2 -M"set Iptc.Application2.Caption String $CAPTION" "$WORK"/files/*
        sync "$WORK"/files/* "$WORK/files"
        exiv2_ms=$(ms_per_file "$start" "$(now_ns)")
    fi
    if command -v exiftool >/dev/null; then
        fresh "$source"
        start=$(now_ns)
        exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$CAPTION" "$WORK/files"
        sync "$WORK"/files/* "$WORK/files"
        exiftool_ms=$(ms_per_file "$start" "$(now_ns)")
    fi
    best=$(printf '%s\n' "$exiv2_ms" "$exiftool_ms" | grep -v n/a | sort -g | head -1 || true)
    [[ -n "$best" ]] && ratio=$(awk -v a="$ours" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
    echo "$name: ours $ours ms/file, exiv2 $exiv2_ms, exiftool $exiftool_ms, ratio to best peer $ratio"
}

run tiff_caption "$TIFFS"

if [[ -f "$REAL_CR2" ]]; then
    CR2S="$CACHE_ROOT/cr2-$COUNT"
    if [[ ! -f "$CR2S/.complete" ]]; then
        rm -rf "$CR2S"
        mkdir -p "$CR2S"
        for i in $(seq -w 1 "$COUNT"); do cp "$REAL_CR2" "$CR2S/IMG_$i.CR2"; done
        touch "$CR2S/.complete"
    fi
    run cr2_caption "$CR2S"
else
    echo "rawtran-doc not installed: no CR2 line" >&2
fi
