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
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

BENCH="$BUILD_DIR/bench/tiff_caption_bench"
COUNT=30
REAL_CR2=/usr/share/doc/rawtran/IMG_5952.CR2
CAPTION="Bench caption written by the benchmark"

[[ -x "$BENCH" ]] || { echo "missing $BENCH (build the tiff_caption_bench target)" >&2; exit 1; }

TIFFS="$QV_BENCH_CACHE/tiff-$COUNT-50mb"
if [[ ! -f "$TIFFS/.complete" ]]; then
    need_mb "$QV_BENCH_CACHE" 1700
    rm -rf "$TIFFS"
    echo "generating $COUNT TIFFs into $TIFFS (once)" >&2
    "$BENCH" --generate "$TIFFS" "$COUNT" 50
    touch "$TIFFS/.complete"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-tiff-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# One line for the files of a folder: NAME SOURCE
run() {
    local name=$1 source=$2 ours exiv2_ms=n/a exiftool_ms=n/a start
    need_mb "$WORK" $(( $(du -sm "$source" | cut -f1) * 2 + 100 ))
    fresh "$source"/*
    start=$(now_ns)
    "$BENCH" --caption "$WORK/files" >/dev/null
    ours=$(per_file "$start" "$(now_ns)" "$COUNT" 2)
    if command -v exiv2 >/dev/null; then
        fresh "$source"/*
        start=$(now_ns)
        exiv2 -M"set Iptc.Application2.Caption String $CAPTION" "$WORK"/files/*
        flush_files_and_folders "$WORK"/files/*
        exiv2_ms=$(per_file "$start" "$(now_ns)" "$COUNT" 2)
    fi
    if command -v exiftool >/dev/null; then
        fresh "$source"/*
        start=$(now_ns)
        exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$CAPTION" "$WORK/files"
        flush_files_and_folders "$WORK"/files/*
        exiftool_ms=$(per_file "$start" "$(now_ns)" "$COUNT" 2)
    fi
    echo "$name: ours $ours ms/file, exiv2 $exiv2_ms, exiftool $exiftool_ms, ratio to best peer $(ratio "$ours" "$exiv2_ms" "$exiftool_ms")"
}

run tiff_caption "$TIFFS"

if [[ -f "$REAL_CR2" ]]; then
    CR2S="$QV_BENCH_CACHE/cr2-$COUNT"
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
