#!/usr/bin/env bash
# A caption save into 100 JPEGs of 2-5 MB that carry Exif, XMP and IPTC,
# through the program's save road with the XMP plug-in (IPTC and XMP kept in
# step), beside exiv2 and exiftool writing the same caption into IPTC and XMP
# in one process each, each followed by a flush of the files. The Exif of the
# files is carried through (the Exif module object needs the whole program).
#
#   bench/xmp.sh [BUILD_DIR] [COUNT]   (default: $QV_BUILD_DIR or ./build, 100)
# The last line reads:
#   xmp_caption: ours X ms/file, exiv2 Y, exiftool Z, ratio to best peer R
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=${1:-${QV_BUILD_DIR:-build}}
source "$here/lib/common.sh"

COUNT=${2:-100}
BENCH="$BUILD_DIR/bench/xmp_caption_bench"
PIXELS="$BUILD_DIR/bench/jpeg_caption_bench"
MODULES="$BUILD_DIR/bin/Modules"
CACHE="$QV_BENCH_CACHE/xmp-$COUNT"
CAPTION="Bench caption written by the benchmark"

for program in "$BENCH" "$PIXELS"; do
    [[ -x "$program" ]] || { echo "missing $program (build the bench targets)" >&2; exit 1; }
done
[[ -f "$MODULES/Xmp.Module" ]] || { echo "missing $MODULES/Xmp.Module" >&2; exit 1; }
command -v exiftool >/dev/null || { echo "exiftool is needed to make the inputs" >&2; exit 1; }

tagged_jpegs "$PIXELS" "$CACHE" "$COUNT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xmp-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
need_mb "$WORK" $(( $(du -sm "$CACHE" | cut -f1) * 2 + 100 ))

fresh "$CACHE"/*.jpg
ours=$("$BENCH" --caption "$WORK/files" "$MODULES" "$CAPTION" | sed -n 's/^ms_per_file=//p')

exiv2_ms=n/a
if command -v exiv2 >/dev/null; then
    fresh "$CACHE"/*.jpg
    start=$(now_ns)
    exiv2 -M"set Iptc.Application2.Caption String $CAPTION" \
        -M"set Xmp.dc.description lang=x-default $CAPTION" "$WORK"/files/*.jpg
    flush_files_and_folders "$WORK"/files/*.jpg
    exiv2_ms=$(per_file "$start" "$(now_ns)" "$COUNT" 2)
fi

fresh "$CACHE"/*.jpg
start=$(now_ns)
exiftool -q -overwrite_original "-IPTC:Caption-Abstract=$CAPTION" "-XMP-dc:Description=$CAPTION" \
    "$WORK/files"
flush_files_and_folders "$WORK"/files/*.jpg
exiftool_ms=$(per_file "$start" "$(now_ns)" "$COUNT" 2)

echo "xmp_caption: ours ${ours:-n/a} ms/file, exiv2 $exiv2_ms, exiftool $exiftool_ms, ratio to best peer $(ratio "${ours:-n/a}" "$exiv2_ms" "$exiftool_ms")"
